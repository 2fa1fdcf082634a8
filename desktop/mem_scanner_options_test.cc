/*
 * Tests the stored-record functions against the settings store. SettingsFixture removes the
 * MemScannerOptions value before each test and restores it afterwards. The tests check three
 * things. Missing, mistyped or damaged values give false and a default record. A written record
 * lands at the fixed offsets and reads back byte for byte. AppendExtraArgument adds each argument
 * whole or not at all.
 */
#include "desktop/mem_scanner_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/port/registry.h"
#include "desktop/settings_fixture.h"

namespace qx::desktop {
namespace {

class MemScannerOptionsTest : public SettingsFixture {
 protected:
  MemScannerOptionsTest() : SettingsFixture({kMemScannerOptionsValue}) {}
  // Writes raw bytes directly, bypassing WriteMemScannerOptions, so damaged records can be
  // planted.
  static void Store(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(port::WriteMachineBinary(port::kSettingsKey, kMemScannerOptionsValue, bytes));
  }
  // Mirrors the member initialisers of MemScannerOptions. Only the first byte of each text is
  // checked.
  static bool IsDefault(const MemScannerOptions& o) {
    return o.interactive == 1 && o.automatic == 0 && o.remove == 0 && o.quarantine == 0 && o.email == 0 &&
           o.ignore == 0 && o.email_address[0] == 0 && o.extra_arguments[0] == 0;
  }
};

TEST_F(MemScannerOptionsTest, MissingValueGivesTheDefaults) {
  MemScannerOptions options;
  // A non-default flag proves that the failed read overwrote the record with defaults.
  options.remove = 1;
  EXPECT_FALSE(ReadMemScannerOptions(&options));
  EXPECT_TRUE(IsDefault(options));
  // A value of another type is unreadable too.
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kMemScannerOptionsValue, "text"));
  // The value is now a string, so the binary read fails and the record is reset again.
  EXPECT_FALSE(ReadMemScannerOptions(&options));
  EXPECT_TRUE(IsDefault(options));
}

TEST_F(MemScannerOptionsTest, WriteThenReadGivesTheSameRecordAsStoredBytes) {
  MemScannerOptions written;
  written.interactive = 0;
  written.automatic = 1;
  written.quarantine = 1;
  std::strcpy(written.email_address, "a@b.example");
  std::strcpy(written.extra_arguments, "-x -y ");
  ASSERT_TRUE(WriteMemScannerOptions(written));

  std::vector<uint8_t> stored;
  ASSERT_TRUE(port::ReadMachineBinary(port::kSettingsKey, kMemScannerOptionsValue, &stored));
  // Offsets 0, 1, 3, 6 and 262 are interactive, automatic, quarantine, email_address and
  // extra_arguments, as fixed by the header's static_asserts.
  ASSERT_EQ(stored.size(), 518u);
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(stored[1], 1);
  EXPECT_EQ(stored[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[6])), "a@b.example");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[262])), "-x -y ");

  MemScannerOptions read;
  ASSERT_TRUE(ReadMemScannerOptions(&read));
  // memcmp holds because the text tails came zeroed from the written record and were copied
  // verbatim.
  EXPECT_EQ(std::memcmp(&read, &written, sizeof(read)), 0);
}

// A value that is not a whole, sound record is damaged: nothing of it is
// used, so garbage never counts as a chosen action.
TEST_F(MemScannerOptionsTest, DamagedValuesGiveTheDefaults) {
  // A record that passes every check: flags 0 or 1, and both texts all zeros, so both are
  // terminated.
  auto sound = [] {
    std::vector<uint8_t> bytes(sizeof(MemScannerOptions), 0);
    bytes[0] = 0;
    bytes[1] = 1;  // automatic
    bytes[2] = 1;  // delete
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Wrong sizes in both directions, including the empty value. Also all-0xFF and all-'z' fills,
  // whose flag bytes exceed 1.
  std::vector<Case> cases = {
      {"600 bytes of 0xFF", std::vector<uint8_t>(600, 0xFF)},
      {"518 bytes of 0xFF", std::vector<uint8_t>(518, 0xFF)},
      {"518 bytes of 'z'", std::vector<uint8_t>(518, 'z')},
      {"empty", {}},
      {"three bytes", {0, 1, 1}},
      {"one byte short", std::vector<uint8_t>(517, 0)},
      {"one byte long", std::vector<uint8_t>(519, 0)},
  };
  // Each of the six flag bytes is set to 2 in turn while the rest stay sound.
  for (size_t flag = 0; flag < 6; ++flag) {
    std::vector<uint8_t> bytes = sound();
    bytes[flag] = 2;
    cases.push_back({"a flag of 2", bytes});
  }
  {
    std::vector<uint8_t> bytes = sound();
    // Fills all 256 bytes of the field. The zero at offset 262 belongs to the next field and must
    // not count as its terminator.
    std::memset(&bytes[6], 'a', 256);
    cases.push_back({"e-mail address without terminator", bytes});
  }
  {
    std::vector<uint8_t> bytes = sound();
    // This field runs to the record's end, so the check must not look past byte 517.
    std::memset(&bytes[262], 'a', 256);
    cases.push_back({"extra arguments without terminator", bytes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.bytes);
    MemScannerOptions options;
    // Another non-default flag, showing that the failed read replaces it.
    options.automatic = 1;
    EXPECT_FALSE(ReadMemScannerOptions(&options));
    EXPECT_TRUE(IsDefault(options));
  }

  // The sound record and its edges are read as stored.
  std::vector<uint8_t> bytes = sound();
  // 255 characters keep bytes 261 and 517 zero: the longest texts that still pass.
  std::memset(&bytes[6], 'a', 255);    // 255 characters and the terminator
  std::memset(&bytes[262], 'b', 255);
  bytes[5] = 1;
  Store(bytes);
  MemScannerOptions options;
  ASSERT_TRUE(ReadMemScannerOptions(&options));
  EXPECT_EQ(options.automatic, 1);
  EXPECT_EQ(options.remove, 1);
  EXPECT_EQ(options.ignore, 1);
  EXPECT_EQ(std::strlen(options.email_address), 255u);
  // For a terminated field, FieldLength agrees with strlen.
  EXPECT_EQ(FieldLength(options.extra_arguments), 255u);
}

TEST(MemScannerExtraArgumentsTest, ArgumentsAreAddedWholeOrNotAtAll) {
  MemScannerOptions options;
  EXPECT_TRUE(AppendExtraArgument(&options, "-one"));
  EXPECT_TRUE(AppendExtraArgument(&options, "two words"));
  // Each argument is followed by one blank. An argument with an inner space stays one piece.
  EXPECT_STREQ(options.extra_arguments, "-one two words ");
  // An embedded zero byte is refused before any length check.
  EXPECT_FALSE(AppendExtraArgument(&options, std::string_view("nul\0x", 5)));

  // 15 used; 240 left for an argument and its blank.
  EXPECT_FALSE(AppendExtraArgument(&options, std::string(240, 'a')));
  EXPECT_STREQ(options.extra_arguments, "-one two words ");
  // 239 characters plus the blank fill bytes 15 to 254, leaving byte 255 for the terminator.
  EXPECT_TRUE(AppendExtraArgument(&options, std::string(239, 'a')));
  EXPECT_EQ(FieldLength(options.extra_arguments), 255u);
  EXPECT_EQ(options.extra_arguments[254], ' ');
  EXPECT_EQ(options.extra_arguments[255], '\0');
  EXPECT_FALSE(AppendExtraArgument(&options, ""));  // not even a lone blank fits
}

}  // namespace
}  // namespace qx::desktop
