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
  static void Store(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(port::WriteMachineBinary(port::kSettingsKey, kMemScannerOptionsValue, bytes));
  }
  static bool IsDefault(const MemScannerOptions& o) {
    return o.interactive == 1 && o.automatic == 0 && o.remove == 0 && o.quarantine == 0 && o.email == 0 &&
           o.ignore == 0 && o.email_address[0] == 0 && o.extra_arguments[0] == 0;
  }
};

TEST_F(MemScannerOptionsTest, MissingValueGivesTheDefaults) {
  MemScannerOptions options;
  options.remove = 1;
  EXPECT_FALSE(ReadMemScannerOptions(&options));
  EXPECT_TRUE(IsDefault(options));
  // A value of another type is unreadable too.
  ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, kMemScannerOptionsValue, "text"));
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
  ASSERT_EQ(stored.size(), 518u);
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(stored[1], 1);
  EXPECT_EQ(stored[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[6])), "a@b.example");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[262])), "-x -y ");

  MemScannerOptions read;
  ASSERT_TRUE(ReadMemScannerOptions(&read));
  EXPECT_EQ(std::memcmp(&read, &written, sizeof(read)), 0);
}

TEST_F(MemScannerOptionsTest, ShortValueOverlaysTheDefaultsLongValueIsCut) {
  // Three bytes: interactive 0, automatic 1, delete 1; the rest stays default.
  Store({0, 1, 1});
  MemScannerOptions options;
  ASSERT_TRUE(ReadMemScannerOptions(&options));
  EXPECT_EQ(options.interactive, 0);
  EXPECT_EQ(options.automatic, 1);
  EXPECT_EQ(options.remove, 1);
  EXPECT_EQ(options.quarantine, 0);
  EXPECT_EQ(options.extra_arguments[0], 0);

  // 600 bytes of 'z' without any terminator: both texts end inside their field.
  Store(std::vector<uint8_t>(600, 'z'));
  ASSERT_TRUE(ReadMemScannerOptions(&options));
  EXPECT_EQ(std::strlen(options.email_address), 255u);
  EXPECT_EQ(std::strlen(options.extra_arguments), 255u);
  EXPECT_EQ(FieldLength(options.extra_arguments), 255u);

  Store({});
  ASSERT_TRUE(ReadMemScannerOptions(&options));
  EXPECT_TRUE(IsDefault(options));
}

TEST(MemScannerExtraArgumentsTest, ArgumentsAreAddedWholeOrNotAtAll) {
  MemScannerOptions options;
  EXPECT_TRUE(AppendExtraArgument(&options, "-one"));
  EXPECT_TRUE(AppendExtraArgument(&options, "two words"));
  EXPECT_STREQ(options.extra_arguments, "-one two words ");
  EXPECT_FALSE(AppendExtraArgument(&options, std::string_view("nul\0x", 5)));

  // 15 used; 240 left for an argument and its blank.
  EXPECT_FALSE(AppendExtraArgument(&options, std::string(240, 'a')));
  EXPECT_STREQ(options.extra_arguments, "-one two words ");
  EXPECT_TRUE(AppendExtraArgument(&options, std::string(239, 'a')));
  EXPECT_EQ(FieldLength(options.extra_arguments), 255u);
  EXPECT_EQ(options.extra_arguments[254], ' ');
  EXPECT_EQ(options.extra_arguments[255], '\0');
  EXPECT_FALSE(AppendExtraArgument(&options, ""));  // not even a lone blank fits
}

}  // namespace
}  // namespace qx::desktop
