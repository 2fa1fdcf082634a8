/*
 * Tests IsKnownSafeModule with a fixture that writes a small module file in a scratch folder and
 * records its head checksum, against unloaded and one-record exclusion tables, and tests
 * ScanGeneration tickets.
 */
#include "tapwatch/suspect_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/format/twexc_file.h"
#include "common/port/scratch_folder.h"
#include "common/zq/zq_encoder.h"

namespace qx::tapwatch {
namespace {

// Builds an exclusion image: the records are encoded with zq::Encode and wrapped with their count,
// ready for LoadImage.
std::vector<uint8_t> Exclusions(const std::vector<ExclusionEntry>& entries) {
  const std::vector<uint8_t> records = BuildTwexcRecords(entries);
  return BuildTwexcImage(zq::Encode(records.data(), records.size()), static_cast<int32_t>(entries.size()));
}

// Module paths are joined with a backslash: on Windows a separator, natively
// part of the file name ("mods\hook.dll" inside the scratch folder).
class SuspectScanTest : public ::testing::Test {
 protected:
  SuspectScanTest() : scratch_("suspect") {
    module_.folder = scratch_.Child("mods");
    module_.file_name = "hook.dll";
    module_.display_name = "KeyHook";
    if (port::kPathSeparator == '\\') std::filesystem::create_directories(module_.folder);
    path_ = module_.folder + "\\" + module_.file_name;
    std::ofstream(path_, std::ios::binary) << "module bytes";
    // crc_ is the real head checksum of "module bytes", so the records and safe-list values below
    // can match it or deliberately miss it.
    HeadCrc(path_, &crc_);
  }
  port::ScratchFolder scratch_;
  DetectedModule module_;
  std::string path_;
  uint32_t crc_ = 0;
  KeyloggerExclusions exclusions_;
  SafeList safe_;
};

TEST_F(SuspectScanTest, ExclusionsThenSafeList) {
  // A default exclusion table is not loaded and the safe list is empty, so nothing declares the
  // module safe.
  EXPECT_FALSE(IsKnownSafeModule(module_, exclusions_, safe_));
  safe_.AddValue(crc_);
  EXPECT_TRUE(IsKnownSafeModule(module_, exclusions_, safe_));
}

TEST_F(SuspectScanTest, ExclusionRecords) {
  struct Case {
    const char* what;
    ExclusionEntry entry;
    bool safe;
  };
  // As these cases expect, names match regardless of case, and a record with checksum 0 and an
  // empty name matches any module.
  const std::vector<Case> cases = {
      {"name and checksum", {crc_, "keyhook"}, true},
      {"other checksum", {crc_ ^ 1, "KeyHook"}, false},
      {"any name, any file", {0, ""}, true},
      {"other name", {crc_, "Other"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyloggerExclusions table;
    const std::vector<uint8_t> file = Exclusions({c.entry});
    ASSERT_TRUE(table.LoadImage(file.data(), file.size()));
    EXPECT_EQ(IsKnownSafeModule(module_, table, safe_), c.safe);
  }
}

TEST_F(SuspectScanTest, UnreadableModuleMatchesByNameAlone) {
  DetectedModule gone = module_;
  gone.file_name = "gone.dll";
  KeyloggerExclusions table;
  const std::vector<uint8_t> file = Exclusions({{0x12345678u, "KeyHook"}});
  ASSERT_TRUE(table.LoadImage(file.data(), file.size()));
  // The missing file gives no checksum, so 0 is passed and the record's 0x12345678 is not
  // compared; the name alone matches.
  EXPECT_TRUE(IsKnownSafeModule(gone, table, safe_));
}

TEST(ScanGeneration, NewerWorkerSupersedesOlder) {
  ScanGeneration generation;
  // Tickets count up from 1, and a second Start makes the first one stale.
  const uint64_t first = generation.Start();
  EXPECT_TRUE(generation.IsCurrent(first));
  const uint64_t second = generation.Start();
  EXPECT_FALSE(generation.IsCurrent(first));
  EXPECT_TRUE(generation.IsCurrent(second));
}

}  // namespace
}  // namespace qx::tapwatch
