/*
 * Checks the exclusion table against images built in memory from records, a zq-encoded block and a
 * declared record count. It covers the match rules and their first-in-order result, shows that
 * rejected images leave a loaded table unchanged, and loads through a real file.
 */
#include "tapwatch/keylogger_exclusions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/format/twexc_file.h"
#include "common/port/scratch_folder.h"
#include "common/zq/zq_encoder.h"

namespace qx::tapwatch {
namespace {

// The count is written apart from the records, so a count above the number of records gives an
// image the parser must refuse.
std::vector<uint8_t> BuildFile(const std::vector<ExclusionEntry>& entries, int32_t count) {
  const std::vector<uint8_t> records = BuildTwexcRecords(entries);
  return BuildTwexcImage(zq::Encode(records.data(), records.size()), count);
}

// Record 0 needs both name and checksum, record 1 has checksum 0 and record 2 has an empty name.
// For example "HookOne" with 0x9999 fails all three: wrong checksum for record 0, wrong name for
// record 1, wrong checksum for record 2.
TEST(KeyloggerExclusions, MatchRules) {
  KeyloggerExclusions table;
  const std::vector<uint8_t> file =
      BuildFile({{0x1111, "HookOne"}, {0, "AnyCrc"}, {0x2222, ""}}, 3);
  ASSERT_TRUE(table.LoadImage(file.data(), file.size()));
  struct Case {
    const char* what;
    std::string name;
    uint32_t crc;
    bool match;
    size_t index;
  };
  const std::vector<Case> cases = {
      {"name and checksum", "HookOne", 0x1111, true, 0},
      {"name without regard to case", "hookone", 0x1111, true, 0},
      {"wrong checksum, right name", "HookOne", 0x9999, false, 0},
      {"checksum 0 matches by name alone", "HookOne", 0, true, 0},
      {"checksum -1 counts as 0", "HookOne", 0xFFFFFFFFu, true, 0},
      {"record checksum 0 matches any file", "anycrc", 0x5555, true, 1},
      {"record name empty matches any name", "Other", 0x2222, true, 2},
      {"empty display name matches any record name", "", 0x1111, true, 0},
      {"nothing matches", "Other", 0x3333, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset to 99, so a match that failed to set the index would show.
    size_t index = 99;
    EXPECT_EQ(table.Match(c.name, c.crc, &index), c.match);
    if (c.match) {
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST(KeyloggerExclusions, EmptyNameAndChecksumZeroMakesEverythingSafe) {
  KeyloggerExclusions table;
  const std::vector<uint8_t> file = BuildFile({{0, ""}}, 1);
  ASSERT_TRUE(table.LoadImage(file.data(), file.size()));
  EXPECT_TRUE(table.Match("anything", 0xABCDEF01u));
}

TEST(KeyloggerExclusions, FailedLoadsKeepTheTableAsItWas) {
  KeyloggerExclusions table;
  EXPECT_FALSE(table.Loaded());
  EXPECT_FALSE(table.Match("HookOne", 0x1111));
  const std::vector<uint8_t> good = BuildFile({{0x1111, "HookOne"}}, 1);
  ASSERT_TRUE(table.LoadImage(good.data(), good.size()));

  std::vector<uint8_t> wrong_kind = good;
  wrong_kind[28] = 1;
  std::vector<uint8_t> wrong_magic = good;
  wrong_magic[0] = 'X';
  std::vector<uint8_t> cut_block(good.begin(), good.end() - 1);
  const std::vector<uint8_t> too_many = BuildFile({{0x2222, "Two"}}, 2);
  // Each bad image is the good file with one change, or a count of 2 over one record, or empty;
  // none may replace the loaded record.
  const std::vector<std::vector<uint8_t>> bad = {wrong_kind, wrong_magic, cut_block, too_many, {}};
  for (const auto& image : bad) {
    EXPECT_FALSE(table.LoadImage(image.data(), image.size()));
    EXPECT_TRUE(table.Loaded());
    EXPECT_TRUE(table.Match("HookOne", 0x1111));
    EXPECT_FALSE(table.Match("Two", 0x2222));
  }
}

TEST(KeyloggerExclusions, LoadsFromAFile) {
  port::ScratchFolder folder("twexc");
  const std::string path = folder.Child(kExclusionFileName);
  KeyloggerExclusions table;
  // Before the file is written, Load fails on the missing path.
  EXPECT_FALSE(table.Load(path));
  const std::vector<uint8_t> file = BuildFile({{0x1111, "HookOne"}}, 1);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(table.Load(path));
  EXPECT_TRUE(table.Match("HOOKONE", 0x1111));
}

}  // namespace
}  // namespace qx::tapwatch
