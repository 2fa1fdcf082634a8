// The archive scan: ZIP archives written by our own writer, a fake engine
// behind them, and the folder walk handing "PK" files over.
#include "engine/scan/archive_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "common/port/system.h"
#include "common/zip/zip_writer.h"
#include "engine/scan/directory_walk.h"
#include "engine/scan/fake_scan_environment.h"

namespace qx::engine {
namespace {

namespace fs = std::filesystem;

struct Report {
  std::string path;
  int32_t found;
  int32_t size_matches;
  std::string record_path;
};

struct Recorder {
  std::vector<Report> reports;
  std::string stop_at;
};
Recorder* g_recorder = nullptr;

int32_t Record(char* path, int32_t found, PEST_INFORMATION* info, int32_t) {
  Report r{path, found, info ? info->sizeMatches : -1, info && info->path ? info->path : ""};
  g_recorder->reports.push_back(r);
  FreeFakeRecord(info);
  return g_recorder->stop_at == r.path ? 0 : 1;
}

std::string Pest(const std::string& name, size_t size = FakeScanEnvironment::kPestSize) {
  std::string s = "PEST:" + name + "\n";
  s.resize(std::max(size, s.size()), 'p');
  return s;
}

ZipWriteEntry E(const std::string& name, const std::string& content) {
  ZipWriteEntry e;
  e.name = name;
  e.content = content;
  return e;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ArchiveScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qx_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    // Nested archives go through the temporary folder: a private one, so
    // the test can see what is left in it.
    for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
      saved_env_[var] = port::EnvironmentValue(var);
      port::SetEnvironmentValue(var, (root_ / "tmp").string());
    }
    g_recorder = &recorder_;
    callbacks_.cdecl_callback = &Record;
    env_.known_sizes = {FakeScanEnvironment::kPestSize};
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_env_) port::SetEnvironmentValue(var, value);
    g_recorder = nullptr;
    fs::remove_all(root_);
  }

  std::string Zip(const std::string& name, const std::vector<ZipWriteEntry>& entries) {
    const std::string path = (root_ / name).string();
    EXPECT_TRUE(WriteZip(path, entries));
    return path;
  }
  std::string ZipBytes(const std::vector<ZipWriteEntry>& entries) {
    const std::string path = Zip("scratch.zip", entries);
    std::string bytes = ReadAll(path);
    fs::remove(path);
    return bytes;
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Report& r : recorder_.reports) out.push_back(r.path);
    return out;
  }
  size_t TempFilesLeft() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_ / "tmp"), fs::directory_iterator()));
  }

  fs::path root_;
  std::map<std::string, std::string> saved_env_;
  FakeScanEnvironment env_;
  Recorder recorder_;
  ScanCallbacks callbacks_;
};

TEST_F(ArchiveScanTest, PestEntryIsFoundUnderItsDisplayNameAndTheWalkCountsTheArchiveToo) {
  const std::string zip = Zip("one.zip", {E("evil.exe", Pest("Trojan.Zipped"))});
  EXPECT_EQ(2, WalkPath(env_, zip, callbacks_));
  ASSERT_EQ(2u, recorder_.reports.size());
  const Report& entry = recorder_.reports[0];
  EXPECT_EQ(zip + "|evil.exe", entry.path);
  EXPECT_EQ(1, entry.found);
  EXPECT_EQ(1, entry.size_matches);
  EXPECT_EQ(zip + "|evil.exe", entry.record_path);
  EXPECT_EQ(zip, recorder_.reports[1].path);
  EXPECT_EQ(0, recorder_.reports[1].found);
  ASSERT_EQ(1u, env_.scanned_buffers.size());
  EXPECT_EQ(FakeScanEnvironment::kPestSize, env_.scanned_buffers[0].size());
}

TEST_F(ArchiveScanTest, OnlyThePrefixOfABigEntryIsIdentifiedAndItsSizeDecidesSizeMatches) {
  env_.known_sizes = {5000};
  const std::string zip = Zip("big.zip", {E("big.exe", Pest("Big", 5000))});
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_));
  ASSERT_EQ(1u, env_.scanned_buffers.size());
  EXPECT_EQ(2047u, env_.scanned_buffers[0].size());
  EXPECT_EQ(0, recorder_.reports[0].size_matches);  // the fake's signature size is 100
}

TEST_F(ArchiveScanTest, NestedArchivesChainDisplayNamesAndReportInnerEntriesFirst) {
  const std::string innermost = ZipBytes({E("deep.exe", Pest("Deep"))});
  const std::string middle = ZipBytes({E("inner.zip", innermost), E("mid.txt", "clean")});
  const std::string outer = Zip("outer.zip", {E("sub/middle.zip", middle)});

  EXPECT_EQ(4, ScanArchive(env_, outer, outer, callbacks_));
  const std::vector<std::string> expected = {
      outer + "|sub\\middle.zip|inner.zip|deep.exe",
      outer + "|sub\\middle.zip|inner.zip",
      outer + "|sub\\middle.zip|mid.txt",
      outer + "|sub\\middle.zip",
  };
  EXPECT_EQ(expected, Paths());
  EXPECT_EQ(1, recorder_.reports[0].found);
  EXPECT_EQ(0u, TempFilesLeft());
}

TEST_F(ArchiveScanTest, EntryNamedLikeAZipThatIsNoneIsTriedAndLeavesNoTemporaryFile) {
  const std::string zip = Zip("letter.zip", {E("LETTER.ZIPPED.TXT", "Dear reader, this is no archive.")});
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_EQ(0u, TempFilesLeft());
}

TEST_F(ArchiveScanTest, NestedArchiveNeverReplacesAFileInTheTemporaryFolder) {
  const std::string inner = ZipBytes({E("x.exe", Pest("X"))});
  const std::string zip = Zip("outer.zip", {E("inner.zip", inner)});
  // Every name the scan could pick is taken: fill the folder through the
  // same name generator, then check nothing was overwritten or deleted.
  std::vector<fs::path> bystanders;
  for (int i = 0; i < 64; ++i) {
    fs::path p = TempArchiveName((root_ / "tmp").string());
    std::ofstream(p, std::ios::binary) << "bystander " << i;
    bystanders.push_back(p);
  }
  ScanArchive(env_, zip, zip, callbacks_);
  for (size_t i = 0; i < bystanders.size(); ++i) {
    EXPECT_EQ("bystander " + std::to_string(i), ReadAll(bystanders[i]));
  }
  EXPECT_EQ(bystanders.size(), TempFilesLeft());
}

TEST_F(ArchiveScanTest, PreFilterSkipsEntriesNoSignatureCouldMatchExceptInMode1) {
  const std::vector<ZipWriteEntry> entries = {E("odd.exe", Pest("OddSize", 150)), E("logo.gif", Pest("Gif"))};
  env_.rejected_ext = {".GIF"};
  const std::string zip = Zip("filter.zip", entries);

  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);  // no signature of size 150
  EXPECT_EQ(0, recorder_.reports[1].found);  // masks reject it
  EXPECT_TRUE(env_.scanned_buffers.empty());

  recorder_.reports.clear();
  env_.mode = 1;
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(1, recorder_.reports[0].found);
  EXPECT_EQ(0, recorder_.reports[0].size_matches);
  EXPECT_EQ(0, recorder_.reports[1].found);

  recorder_.reports.clear();
  env_.largest = 120;  // larger than every signature: never inflated
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);
}

TEST_F(ArchiveScanTest, EncryptedAndDamagedEntriesAreReportedUnidentified) {
  ZipWriteEntry locked = E("locked.exe", Pest("Locked"));
  locked.password = "secret";
  const std::string zip = Zip("locked.zip", {locked, E("open.exe", Pest("Open"))});
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_EQ(1, recorder_.reports[1].found);
}

TEST_F(ArchiveScanTest, UnreadableAndEmptyArchivesReportNothingFromInside) {
  std::string bytes = ZipBytes({E("a.exe", Pest("A"))});
  const fs::path truncated = root_ / "cut.zip";
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_EQ(0, ScanArchive(env_, truncated.string(), truncated.string(), callbacks_));
  EXPECT_EQ(1, WalkPath(env_, truncated.string(), callbacks_));  // the file itself, found 0
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(0, recorder_.reports[0].found);

  const std::string empty = Zip("empty.zip", {});
  EXPECT_EQ(0, ScanArchive(env_, empty, empty, callbacks_));
}

TEST_F(ArchiveScanTest, StopEndsOnlyTheArchiveItWasGivenIn) {
  const std::string inner = ZipBytes({E("i1.exe", "a"), E("i2.exe", "b")});
  const std::string zip = Zip("stop.zip", {E("inner.zip", inner), E("after.exe", "c")});
  recorder_.stop_at = zip + "|inner.zip|i1.exe";
  EXPECT_EQ(3, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{zip + "|inner.zip|i1.exe", zip + "|inner.zip", zip + "|after.exe"}), Paths());

  recorder_.reports.clear();
  recorder_.stop_at = zip + "|inner.zip";
  // The nested entries and the nested archive, then the stop: after.exe is
  // never reached, and the walk reports the archive file itself.
  EXPECT_EQ(3 + 1, WalkPath(env_, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{zip + "|inner.zip|i1.exe", zip + "|inner.zip|i2.exe", zip + "|inner.zip", zip}),
            Paths());
}

TEST_F(ArchiveScanTest, NestingDeeperThanTheBoundIsReportedButNotOpened) {
  std::string level = ZipBytes({E("core.exe", Pest("Core"))});
  for (int i = 0; i < kMaxArchiveDepth + 1; ++i) level = ZipBytes({E("n.zip", level)});
  const std::string zip = Zip("deep.zip", {E("n.zip", level)});
  const int32_t count = ScanArchive(env_, zip, zip, callbacks_);
  EXPECT_EQ(kMaxArchiveDepth + 1, count);
  for (const Report& r : recorder_.reports) EXPECT_EQ(std::string::npos, r.path.find("core.exe"));
  EXPECT_EQ(0u, TempFilesLeft());
}

}  // namespace
}  // namespace qx::engine
