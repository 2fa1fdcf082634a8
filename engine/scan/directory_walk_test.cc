// The folder walk over real folders, with a fake engine behind it.
#include "engine/scan/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "common/zip/zip_writer.h"
#include "engine/scan/fake_scan_environment.h"

namespace qx::engine {
namespace {

namespace fs = std::filesystem;

struct Report {
  std::string path;
  int32_t found;
  std::string name;
  int32_t size_matches;
};

// What the callback saw; the callback stops a folder at a chosen path.
struct Recorder {
  std::vector<Report> reports;
  std::string stop_at;
};
Recorder* g_recorder = nullptr;

int32_t Record(char* path, int32_t found, PEST_INFORMATION* info, int32_t user) {
  EXPECT_EQ(77, user);
  EXPECT_EQ(found != 0, info != nullptr);
  Report r{path, found, info != nullptr ? info->name : "", info != nullptr ? info->sizeMatches : -1};
  g_recorder->reports.push_back(r);
  FreeFakeRecord(info);
  return g_recorder->stop_at == r.path ? 0 : 1;
}

class DirectoryWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qx_walk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    g_recorder = &recorder_;
    callbacks_.cdecl_callback = &Record;
    callbacks_.user = 77;
  }
  void TearDown() override {
    g_recorder = nullptr;
    fs::remove_all(root_);
  }

  std::string Write(const std::string& relative, const std::string& content) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The path the walk builds: folders joined with the platform's separator.
  std::string P(std::string relative) const {
    for (char& c : relative) {
      if (c == '/') c = port::kPathSeparator;
    }
    return root_.string() + port::kPathSeparator + relative;
  }

  int32_t Walk(const std::string& path) { return WalkPath(env_, path, callbacks_); }

  std::map<std::string, Report> ByPath() const {
    std::map<std::string, Report> m;
    for (const Report& r : recorder_.reports) m[r.path] = r;
    return m;
  }

  fs::path root_;
  FakeScanEnvironment env_;
  Recorder recorder_;
  ScanCallbacks callbacks_;
};

TEST_F(DirectoryWalkTest, ReportsEveryAcceptedFileOfTheTree) {
  Write("a.exe", "PEST:Trojan.A\n" + std::string(86, 'x'));  // 100 bytes: size matches
  Write("b.txt", "clean");
  Write("README", "no dot: the masks reject it");
  Write("logo.gif", "PEST:Hidden.In.Gif\n");
  Write("sub/c.dll", "PEST:Spy.C\n");
  Write("sub/deeper/d.com", "clean");
  env_.rejected_ext = {".GIF"};

  EXPECT_EQ(4, Walk(root_.string()));
  auto seen = ByPath();
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ(1, seen[P("a.exe")].found);
  EXPECT_EQ("Trojan.A", seen[P("a.exe")].name);
  EXPECT_EQ(1, seen[P("a.exe")].size_matches);
  EXPECT_EQ(0, seen[P("b.txt")].found);
  EXPECT_EQ(1, seen[P("sub/c.dll")].found);
  EXPECT_EQ(0, seen[P("sub/c.dll")].size_matches);
  EXPECT_EQ(0, seen[P("sub/deeper/d.com")].found);
  EXPECT_EQ(3, env_.reloads);  // once per folder visited
}

TEST_F(DirectoryWalkTest, TrailingSeparatorChangesNothing) {
  Write("a.exe", "x");
  Write("s/b.exe", "y");
  const int32_t plain = Walk(root_.string());
  auto first = ByPath();
  recorder_.reports.clear();
  EXPECT_EQ(plain, Walk(root_.string() + port::kPathSeparator));
  EXPECT_EQ(first.size(), ByPath().size());
  EXPECT_EQ(2, plain);
}

TEST_F(DirectoryWalkTest, SingleFileIsReportedOnceUnlessTheMasksRejectIt) {
  const std::string exe = Write("one.exe", "PEST:Single\n");
  const std::string gif = Write("one.gif", "x");
  env_.rejected_ext = {".GIF"};
  EXPECT_EQ(1, Walk(exe));
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(exe, recorder_.reports[0].path);
  EXPECT_EQ(1, recorder_.reports[0].found);
  EXPECT_EQ(0, Walk(gif));
  EXPECT_EQ(1u, recorder_.reports.size());
}

TEST_F(DirectoryWalkTest, StopInASubfolderEndsOnlyThatFolder) {
  Write("top1.exe", "x");
  Write("top2.exe", "x");
  Write("sub/s1.exe", "x");
  Write("sub/s2.exe", "x");
  Write("sub/s3.exe", "x");
  // Stop at whichever file of sub/ the file system lists first.
  port::DirectorySearch probe;
  ASSERT_TRUE(probe.OpenFolder(P("sub")));
  port::DirectoryEntry e;
  while (probe.Next(&e) && e.name.front() == '.') {
  }
  recorder_.stop_at = P("sub/" + e.name);

  const int32_t count = Walk(root_.string());
  EXPECT_EQ(3, count);  // both top files and the one that stopped sub/
  auto seen = ByPath();
  EXPECT_TRUE(seen.count(P("top1.exe")) && seen.count(P("top2.exe")));
  EXPECT_EQ(3u, seen.size());
}

TEST_F(DirectoryWalkTest, LargeAndExcludedFilesAreReportedButNeverScanned) {
  Write("big.exe", "PEST:Too.Big\n" + std::string(200, 'x'));
  const std::string excluded = Write("skip.exe", "PEST:Excluded\n");
  Write("hidden/inside.exe", "PEST:Never.Seen\n");
  env_.largest = 100;
  env_.excluded = {excluded, P("hidden")};

  EXPECT_EQ(2, Walk(root_.string()));
  auto seen = ByPath();
  EXPECT_EQ(0, seen[P("big.exe")].found);
  EXPECT_EQ(0, seen[excluded].found);
  EXPECT_EQ(0u, seen.count(P("hidden/inside.exe")));
  EXPECT_TRUE(env_.scanned_files.empty());
}

TEST_F(DirectoryWalkTest, NotInitialisedReturnsMinusOneWithoutCallbacks) {
  Write("a.exe", "x");
  env_.initialized = false;
  EXPECT_EQ(-1, Walk(root_.string()));
  EXPECT_TRUE(recorder_.reports.empty());
}

TEST_F(DirectoryWalkTest, MissingAndOverlongPathsFindNothing) {
  EXPECT_EQ(0, Walk(P("no/such/folder")));
  EXPECT_EQ(0, Walk(std::string(kMaxWalkPath + 1, 'a')));
  EXPECT_TRUE(recorder_.reports.empty());
}

TEST_F(DirectoryWalkTest, PkFileThatIsNoArchiveIsReportedUnidentified) {
  const std::string fake = Write("fake.exe", "PK but no archive at all");
  EXPECT_EQ(1, Walk(fake));
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_TRUE(env_.scanned_files.empty());  // not identified by its checksum
}

// One open serves the "PK" test and the identification; the prefix handed
// over is the file's first 2047 bytes and the size is the whole file's.
TEST_F(DirectoryWalkTest, IdentifiesFromTheBytesOfItsOwnOpen) {
  Write("long.exe", "PEST:Long\n" + std::string(5000, 'x'));
  Write("exact.exe", "PEST:Exact\n" + std::string(FakeScanEnvironment::kPestSize - 11, 'x'));
  Write("empty.exe", "");
  EXPECT_EQ(3, Walk(root_.string()));
  auto seen = ByPath();
  EXPECT_EQ(1, seen[P("long.exe")].found);
  EXPECT_EQ("Long", seen[P("long.exe")].name);
  EXPECT_EQ(0, seen[P("long.exe")].size_matches);
  EXPECT_EQ(1, seen[P("exact.exe")].found);
  EXPECT_EQ(1, seen[P("exact.exe")].size_matches);
  EXPECT_EQ(0, seen[P("empty.exe")].found);
  EXPECT_EQ(0, env_.whole_file_scans);
}

// A file another program holds open for writing cannot be opened with read
// sharing only (Windows): an archive is still found by the "PK" test's own
// open (read and write sharing) and scanned, and any other file goes to the
// whole identification, which gives the answer for such a file. Without
// share modes both are read through the one open.
TEST_F(DirectoryWalkTest, FilesHeldOpenForWritingFallBackToTheSharedOpens) {
  const std::string zip = P("held.zip");
  ZipWriteEntry entry;
  entry.name = "in.exe";
  entry.content = "PEST:Zipped\n";
  ASSERT_TRUE(WriteZip(zip, {entry}));
  const std::string held = Write("held.exe", "PEST:Held\n");
  Write("free.exe", "PEST:Free\n");
  env_.known_sizes = {12};  // the entry's size: it passes the pre-filter
  port::File writer_zip;
  port::File writer_exe;
  ASSERT_TRUE(writer_zip.Open(zip, port::Access::kWrite, port::kShareRead | port::kShareWrite,
                              port::Disposition::kOpenExisting));
  ASSERT_TRUE(writer_exe.Open(held, port::Access::kWrite, port::kShareRead | port::kShareWrite,
                              port::Disposition::kOpenExisting));

  EXPECT_EQ(4, Walk(root_.string()));
  auto seen = ByPath();
  EXPECT_EQ(1, seen[zip + "|in.exe"].found);
  EXPECT_EQ(0, seen[zip].found);
  EXPECT_EQ(1, seen[held].found);  // the fake reads regardless of sharing
  EXPECT_EQ(1, seen[P("free.exe")].found);
#ifdef _WIN32
  EXPECT_EQ(1, env_.whole_file_scans);  // held.exe, through the fallback
#else
  EXPECT_EQ(0, env_.whole_file_scans);
#endif
}

TEST(StartsWithPkTest, ReadsOnlyTheFirstTwoBytes) {
  const fs::path dir = fs::temp_directory_path() / "qx_pk_probe";
  fs::create_directories(dir);
  const struct {
    const char* name;
    std::string content;
    bool pk;
  } cases[] = {{"zip", "PK\x03\x04", true}, {"two", "PK", true}, {"one", "P", false},
               {"empty", "", false},       {"lower", "pk", false}, {"other", "MZ\x90", false}};
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    std::ofstream(p, std::ios::binary) << c.content;
    EXPECT_EQ(c.pk, StartsWithPk(p.string())) << c.name;
  }
  EXPECT_FALSE(StartsWithPk((dir / "missing").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qx::engine
