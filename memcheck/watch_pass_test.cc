#include "memcheck/watch_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "common/base/crc32.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "memcheck/fake_process_source.h"

namespace qx::memcheck {
namespace {

using testing::FakeImage;
using testing::FakeProcess;
using testing::FakeProcessSource;

uint32_t ImageCrc(uint8_t seed) {
  uint8_t image[kImageSampleSize];
  FakeImage(seed, image);
  return Crc32(image, sizeof(image));
}

std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 8));
  return s;
}

uint32_t Crc(const std::string& s, size_t n) { return Crc32(s.data(), n < s.size() ? n : s.size()); }

class WatchPassTest : public ::testing::Test {
 protected:
  FakeProcess Process(uint32_t id, const std::string& name, uint8_t seed) {
    FakeProcess p;
    p.id = id;
    p.base_name = name;
    p.path = folder_.Child(name);
    p.image_seed = seed;
    return p;
  }
  int32_t Pass(uint32_t limit = kProcessEntryLimit) { return RunWatchPass(source_, cache_, *table_, limit); }
  const ProcessEntry& Entry(size_t i) const { return table_->entries[i]; }

  port::ScratchFolder folder_{"watchpass"};
  FakeProcessSource source_;
  ChecksumCache cache_;
  std::unique_ptr<ProcessTable> table_ = std::make_unique<ProcessTable>();
};

TEST_F(WatchPassTest, FillsEntriesWithTheChecksumsOfImageAndFile) {
  const std::string small = Bytes(1000, 'a'), large = Bytes(5000, 'b');
  folder_.WriteFile("small.exe", small);
  folder_.WriteFile("large.exe", large);
  source_.processes = {Process(10, "small.exe", 1), Process(11, "large.exe", 2), Process(12, "gone.exe", 3)};

  ASSERT_EQ(Pass(), 3);
  EXPECT_EQ(Entry(0).process_id, 10u);
  EXPECT_EQ(Entry(0).base_name, "small.exe");
  EXPECT_EQ(std::string(Entry(0).path), folder_.Child("small.exe"));
  EXPECT_EQ(Entry(0).reserved_checksum, kNoChecksum);
  EXPECT_EQ(Entry(0).memory_checksum, ImageCrc(1));
  // A 1000-byte file: both file checksums cover the 1000 bytes.
  EXPECT_EQ(Entry(0).file_checksum, Crc(small, 1000));
  EXPECT_EQ(Entry(0).second_file_checksum, Crc(small, 1000));
  EXPECT_EQ(Entry(1).file_checksum, Crc(large, 2047));
  EXPECT_EQ(Entry(1).second_file_checksum, Crc(large, 4096));
  // The executable cannot be read, its memory can: identified by memory alone.
  EXPECT_EQ(Entry(2).memory_checksum, ImageCrc(3));
  EXPECT_EQ(Entry(2).file_checksum, kNoChecksum);
  EXPECT_EQ(Entry(2).second_file_checksum, kNoChecksum);

  EXPECT_EQ(source_.opens, 3);
  EXPECT_EQ(source_.closes, 3);
  EXPECT_EQ(source_.ends, 1);
  EXPECT_EQ(cache_.size(), 3u);
}

// A path longer than any fixed field is read whole: a decoy at the path cut
// to 255 characters (an old field's length) is never taken for the pest.
TEST_F(WatchPassTest, FileChecksumsComeFromTheWholePath) {
#if defined(_WIN32)
  GTEST_SKIP() << "the memory scanner's end-to-end test covers long paths on Windows";
#endif
  const std::string separator(1, port::kPathSeparator);
  std::string folder = "deep";
  while (folder_.Child(folder).size() < 280) folder += separator + std::string(60, 'd');
  const std::string whole = folder_.MakeFolder(folder) + separator + "pest.exe";
  ASSERT_GT(whole.size(), 290u);
  const std::string content = Bytes(3000, 'p');
  const std::string cut = whole.substr(0, 255);
  for (const auto& [path, bytes] : {std::pair{whole, content}, std::pair{cut, Bytes(3000, 'z')}}) {
    port::File file;
    ASSERT_TRUE(file.Open(path, port::Access::kWrite, 0, port::Disposition::kCreateAlways)) << path;
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
  }

  FakeProcess pest = Process(30, "pest.exe", 5);
  pest.path = whole;
  source_.processes = {pest};
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(Entry(0).path, whole);
  EXPECT_EQ(Entry(0).file_checksum, Crc(content, 2047));
  EXPECT_EQ(Entry(0).second_file_checksum, Crc(content, 4096));
}

TEST_F(WatchPassTest, CacheHitSkipsTheReads) {
  const std::string content = Bytes(3000, 'c');
  folder_.WriteFile("app.exe", content);
  source_.processes = {Process(20, "app.exe", 4)};
  ASSERT_EQ(Pass(), 1);
  ASSERT_EQ(source_.reads, 1);

  folder_.WriteFile("app.exe", Bytes(3000, 'X'));  // a changed file is not read again
  source_.processes[0].image_seed = 9;
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(source_.reads, 1);
  EXPECT_EQ(Entry(0).memory_checksum, ImageCrc(4));
  EXPECT_EQ(Entry(0).file_checksum, Crc(content, 2047));
  EXPECT_EQ(source_.closes, 2);

  // The same id with a name in another case is another process.
  source_.processes[0].base_name = "APP.EXE";
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(source_.reads, 2);
  EXPECT_EQ(Entry(0).memory_checksum, ImageCrc(9));
}

TEST_F(WatchPassTest, FailedMemoryReadCachesNothingSoTheNextPassTriesAgain) {
  source_.processes = {Process(30, "locked.exe", 5)};
  source_.processes[0].image_readable = false;
  folder_.WriteFile("locked.exe", Bytes(100, 'd'));
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(Entry(0).memory_checksum, kNoChecksum);
  EXPECT_EQ(Entry(0).file_checksum, kNoChecksum);  // not taken without the memory checksum
  EXPECT_EQ(cache_.size(), 0u);

  source_.processes[0].image_readable = true;
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(source_.reads, 2);
  EXPECT_EQ(Entry(0).memory_checksum, ImageCrc(5));
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(WatchPassTest, UnopenedProcessesCountWithNoChecksumsAndNoStaleFields) {
  folder_.WriteFile("a.exe", Bytes(10, 'e'));
  source_.processes = {Process(40, "a.exe", 6), Process(41, "b.exe", 7)};
  ASSERT_EQ(Pass(), 2);
  ASSERT_NE(Entry(0).memory_checksum, kNoChecksum);

  // The same table slots are reused; what the source could not learn is
  // cleared, not left from the last pass.
  source_.processes[0].opens = false;                // as the NT-family source: no names
  source_.processes[1].opens = false;
  source_.processes[1].names_unopened = true;        // as the snapshot source: names known
  ASSERT_EQ(Pass(), 2);
  EXPECT_EQ(Entry(0).process_id, 40u);
  EXPECT_EQ(Entry(0).base_name, "");
  EXPECT_EQ(Entry(0).path, "");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Entry(i).memory_checksum, kNoChecksum);
    EXPECT_EQ(Entry(i).file_checksum, kNoChecksum);
    EXPECT_EQ(Entry(i).second_file_checksum, kNoChecksum);
  }
  EXPECT_EQ(Entry(1).base_name, "b.exe");
  EXPECT_EQ(source_.closes, 2);  // only the opened ones of the first pass
}

TEST_F(WatchPassTest, StopsAtTheEntryLimit) {
  for (uint32_t i = 0; i < 1100; ++i) {
    FakeProcess p = Process(1000 + i, "p" + std::to_string(i) + ".exe", static_cast<uint8_t>(i));
    p.opens = false;
    source_.processes.push_back(p);
  }
  struct Case {
    uint32_t limit;
    int32_t count;
  };
  for (const Case& c : {Case{kProcessEntryLimit, 1023}, Case{5000, 1024}, Case{3, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.limit);
    source_.nexts = 0;
    EXPECT_EQ(Pass(c.limit), c.count);
    EXPECT_EQ(source_.nexts, c.count);  // no process is taken past the limit
  }
  Pass();
  EXPECT_EQ(Entry(1022).process_id, 2022u);
}

// The details say when each entry's process was created (known only when it
// opened) and whether the pass listed every process: only then may a
// missing process be taken as ended.
TEST_F(WatchPassTest, DetailsGiveCreationTimesAndCompleteness) {
  for (uint32_t i = 0; i < 3; ++i) {
    FakeProcess p = Process(10 + i, "p" + std::to_string(i) + ".exe", static_cast<uint8_t>(i));
    p.creation_time = 500 + i;
    source_.processes.push_back(p);
  }
  source_.processes[1].opens = false;
  source_.processes[1].names_unopened = true;
  auto details = std::make_unique<PassDetails>();
  struct Case {
    uint32_t limit;
    bool listing_works;
    int32_t count;
    bool complete;
  };
  for (const Case& c : {Case{kProcessEntryLimit, true, 3, true}, Case{3, true, 3, false}, Case{2, true, 2, false},
                        Case{kProcessEntryLimit, false, -1, false}}) {
    SCOPED_TRACE(c.limit);
    source_.listing_works = c.listing_works;
    details->complete = !c.complete;
    EXPECT_EQ(RunWatchPass(source_, cache_, *table_, c.limit, details.get()), c.count);
    EXPECT_EQ(details->complete, c.complete);
    if (c.count < 0) continue;
    EXPECT_EQ(details->creation_times[0], 500u);
    EXPECT_EQ(details->creation_times[1], 0u);  // not opened
  }
}

TEST_F(WatchPassTest, FailedListingFailsThePass) {
  source_.listing_works = false;
  source_.processes = {Process(50, "x.exe", 1)};
  EXPECT_EQ(Pass(), -1);
  EXPECT_EQ(source_.nexts, 0);
  EXPECT_EQ(source_.ends, 0);
}

}  // namespace
}  // namespace qx::memcheck
