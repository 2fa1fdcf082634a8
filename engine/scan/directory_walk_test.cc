// The folder walk over real folders, with a fake engine behind it.
#include "engine/scan/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/zip/zip_writer.h"
#include "engine/exclusion_list.h"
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
  std::set<std::thread::id> threads;  // where the callback ran
  std::string stop_at;
  const FakeScanEnvironment* env = nullptr;
};
Recorder* g_recorder = nullptr;

int32_t Record(char* path, int32_t found, PEST_INFORMATION* info, int32_t user) {
  EXPECT_EQ(77, user);
  EXPECT_EQ(found != 0, info != nullptr);
  // Every report comes right after the object's own event.
  if (g_recorder->env != nullptr) {
    EXPECT_TRUE(!g_recorder->env->events.empty() &&
                g_recorder->env->events.back() == std::to_string(QX_EVENT_OBJECT) + " 0 " + path)
        << path;
  }
  g_recorder->threads.insert(std::this_thread::get_id());
  Report r{path, found, info != nullptr ? info->name : "", info != nullptr ? info->sizeMatches : -1};
  g_recorder->reports.push_back(r);
  FreeFakeRecord(info);
  return g_recorder->stop_at == r.path ? 0 : 1;
}

// Every walk test runs walking alone and with worker threads reading ahead:
// what the callback and the events see must not differ.
class DirectoryWalkTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    root_ = fs::temp_directory_path() /
            ("qx_walk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + name);
    env_.workers = GetParam();
    fs::remove_all(root_);
    fs::create_directories(root_);
    g_recorder = &recorder_;
    recorder_.env = &env_;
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

  // The events other than QX_EVENT_OBJECT, in order, as "KIND REASON chain".
  std::vector<std::string> Skips() const {
    std::vector<std::string> out;
    for (const std::string& e : env_.events) {
      if (e.compare(0, 2, "1 ") != 0) out.push_back(e);
    }
    return out;
  }
  static std::string Event(int32_t kind, int32_t reason, const std::string& path) {
    return std::to_string(kind) + " " + std::to_string(reason) + " " + path;
  }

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

TEST_P(DirectoryWalkTest, ReportsEveryAcceptedFileOfTheTree) {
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

TEST_P(DirectoryWalkTest, TrailingSeparatorChangesNothing) {
  Write("a.exe", "x");
  Write("s/b.exe", "y");
  const int32_t plain = Walk(root_.string());
  auto first = ByPath();
  recorder_.reports.clear();
  EXPECT_EQ(plain, Walk(root_.string() + port::kPathSeparator));
  EXPECT_EQ(first.size(), ByPath().size());
  EXPECT_EQ(2, plain);
}

TEST_P(DirectoryWalkTest, SingleFileIsReportedOnceUnlessTheMasksRejectIt) {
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

// "/" separates folders on Windows as well: a file named through it must be
// found where it is, not looked for under its bare name in the current folder.
TEST_P(DirectoryWalkTest, SingleFileNamedWithForwardSlashesIsFound) {
  Write("sub/fwd.exe", "PEST:Forward\n");
  const std::string given = root_.string() + "/sub/fwd.exe";
  EXPECT_EQ(1, Walk(given));
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(1, recorder_.reports[0].found);
  EXPECT_EQ(root_.string() + "/sub" + port::kPathSeparator + "fwd.exe", recorder_.reports[0].path);
}

TEST_P(DirectoryWalkTest, StopInASubfolderEndsOnlyThatFolder) {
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

// However far the walk has gone ahead of the callback (into subfolders, out
// of the folder, on into the next), a stop ends exactly what it ends on one
// thread: every file of the tree in turn stops its folder, and the reports,
// the events and the count are those of a walk on one thread.
TEST_P(DirectoryWalkTest, StopsEndTheSameFoldersHoweverFarTheWalkWentAhead) {
  std::vector<std::string> files;
  auto add = [&](const std::string& relative, int n) {
    for (int i = 0; i < n; ++i) {
      files.push_back(relative + std::to_string(i) + ".exe");
      Write(files.back(), i % 4 == 0 ? "PEST:P\n" : "clean");
    }
  };
  add("a/f", 10);  // more than a window's worth below a/, with subfolders
  add("a/s/g", 30);
  add("a/s/t/h", 4);
  add("a/u/k", 1);
  add("b/m", 5);
  add("top", 2);
  Write("a/x/hidden.exe", "PEST:Hidden\n");
  env_.excluded = {P("a/x")};  // an event of the walk's own, in its turn

  for (const std::string& stop : files) {
    FakeScanEnvironment alone_env;
    alone_env.excluded = env_.excluded;
    Recorder alone;
    alone.env = &alone_env;
    alone.stop_at = P(stop);
    g_recorder = &alone;
    const int32_t alone_count = WalkPath(alone_env, root_.string(), callbacks_);
    g_recorder = &recorder_;

    recorder_.reports.clear();
    env_.events.clear();
    recorder_.stop_at = P(stop);
    EXPECT_EQ(alone_count, Walk(root_.string())) << stop;
    std::vector<std::string> alone_paths, paths;
    for (const Report& r : alone.reports) alone_paths.push_back(r.path);
    for (const Report& r : recorder_.reports) paths.push_back(r.path);
    EXPECT_EQ(alone_paths, paths) << stop;
    EXPECT_EQ(alone_env.events, env_.events) << stop;
    // What lies outside the stopped folder's subtree is still walked.
    if (stop.compare(0, 2, "a/") == 0) {
      EXPECT_EQ(1, ByPath().count(P("b/m0.exe"))) << stop;
    }
  }
}

// With more threads the walk reads ahead through folders: a file of a later
// folder, below another subfolder, is identified while a file of an earlier
// folder still is.
TEST_P(DirectoryWalkTest, FilesOfLaterFoldersAreScannedWhileAnEarlierOneIs) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  // The slow file goes into whichever folder is listed first.
  port::DirectorySearch probe;
  ASSERT_TRUE(probe.OpenFolder(root_.string()));
  port::DirectoryEntry e;
  while (probe.Next(&e) && e.name.front() == '.') {
  }
  const std::string first = e.name;
  const std::string second = first == "a" ? "b" : "a";
  Write(first + "/slow.exe", "clean");
  // Enough files for a worker to be woken for them.
  for (int i = 0; i < 4; ++i) Write(second + "/deeper/fast" + std::to_string(i) + ".exe", "clean");

  std::mutex lock;
  std::condition_variable changed;
  bool fast_started = false;
  bool overlapped = false;
  env_.identify_hook = [&](const std::string& path) {
    std::unique_lock<std::mutex> hold(lock);
    if (path.find(P(second + "/deeper/fast")) == 0) {
      fast_started = true;
      changed.notify_all();
    } else if (GetParam() > 1) {
      overlapped = changed.wait_for(hold, std::chrono::seconds(10), [&] { return fast_started; });
    }
  };
  EXPECT_EQ(5, Walk(root_.string()));
  env_.identify_hook = nullptr;
  EXPECT_EQ(GetParam() > 1, overlapped);
  // Reported in walk order all the same.
  ASSERT_EQ(5u, recorder_.reports.size());
  EXPECT_EQ(P(first + "/slow.exe"), recorder_.reports[0].path);
}

TEST_P(DirectoryWalkTest, LargeAndExcludedFilesAreReportedButNeverScanned) {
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
  // Skipped through the list, and said so; too large to be a pest is no skip.
  std::vector<std::string> skips = Skips();
  std::sort(skips.begin(), skips.end());
  EXPECT_EQ(skips, (std::vector<std::string>{Event(QX_EVENT_EXCLUDED, 0, P("hidden")),
                                             Event(QX_EVENT_EXCLUDED, 0, excluded)}));
}

// With a real exclusion list, as the engine has it, every entry the walk
// tests is judged by what it learnt of its folder's short form (Windows):
// the answers must be the list's for each path, in folders with long names
// at every level and in subfolders the walk reached through them.
TEST_P(DirectoryWalkTest, EntriesAreJudgedByARealListAsTheirPaths) {
  struct ListEnvironment : FakeScanEnvironment {
    const ExclusionList* list = nullptr;
    std::vector<std::string> tested;
    std::vector<std::string> wrong;  // answered otherwise than for the path
    bool IsExcluded(const std::string& path) override { return list->IsExcluded(path); }
    bool IsExcludedEntry(const std::string& path, const std::string& leaf_short, FolderMemo* folder) override {
      const bool answer = list->IsExcludedEntry(path, leaf_short, folder);
      tested.push_back(path);
      if (answer != list->IsExcluded(path)) wrong.push_back(path);
      return answer;
    }
  } env;
  env.workers = GetParam();
  recorder_.env = &env;
  const std::vector<std::string> files = {
      "Program Files Of Tools/some program.exe",
      "Program Files Of Tools/PLAIN.EXE",
      "Program Files Of Tools/Sub Folder Long/Deeper Folder Name/another long file name.exe",
      "Program Files Of Tools/Sub Folder Long/Deeper Folder Name/lower.exe",
      "Program Files Of Tools/Sub Folder Long/Deeper Folder Name/many.dots.in.name.exe",
      "Program Files Of Tools/Sub Folder Long/SHORT/a name with spaces.exe",
      "Program Files Of Tools/Second Long Subfolder/hidden program.exe",
      "Program Files Of Tools/Second Long Subfolder/Further Down/hidden too.exe",
      "PLAIN/Longer File Name.exe"};
  for (const std::string& f : files) Write(f, "clean");
  const port::ScratchFolder list_folder("walklist");
  ExclusionList list;
  list.SetFilePath(list_folder.Child("excluded.dat"));
  env.list = &list;
  const std::string excluded_file = P(files[2]);
  const std::string excluded_folder = P("Program Files Of Tools/Second Long Subfolder");
  ASSERT_TRUE(list.Add(excluded_file));
  ASSERT_TRUE(list.Add(excluded_folder));

  // Every file is reported but the two in the excluded folder.
  EXPECT_EQ(static_cast<int32_t>(files.size()) - 2, WalkPath(env, root_.string(), callbacks_));
  EXPECT_TRUE(env.wrong.empty()) << env.wrong.front();
  EXPECT_EQ(env.tested.size(), files.size() - 2 + 6);  // the files outside the folder left out, 6 folders
  std::vector<std::string> skips;
  for (const std::string& e : env.events) {
    if (e.compare(0, 2, "1 ") != 0) skips.push_back(e);
  }
  std::sort(skips.begin(), skips.end());
  EXPECT_EQ(skips, (std::vector<std::string>{Event(QX_EVENT_EXCLUDED, 0, excluded_folder),
                                             Event(QX_EVENT_EXCLUDED, 0, excluded_file)}));
  // Everything else was identified.
  EXPECT_EQ(env.scanned_files.size(), files.size() - 3);
}

TEST_P(DirectoryWalkTest, NotInitialisedReturnsMinusOneWithoutCallbacks) {
  Write("a.exe", "x");
  env_.initialized = false;
  EXPECT_EQ(-1, Walk(root_.string()));
  EXPECT_TRUE(recorder_.reports.empty());
}

TEST_P(DirectoryWalkTest, MissingAndOverlongPathsFindNothing) {
  EXPECT_EQ(0, Walk(P("no/such/folder")));
  EXPECT_TRUE(env_.events.empty());  // nothing there: nothing left out
  const std::string overlong(kMaxWalkPath + 1, 'a');
  EXPECT_EQ(0, Walk(overlong));
  EXPECT_TRUE(recorder_.reports.empty());
  EXPECT_EQ(env_.events, (std::vector<std::string>{Event(QX_EVENT_NOT_SCANNED, QX_REASON_PATH_TOO_LONG, overlong)}));
}

TEST_P(DirectoryWalkTest, PkFileThatIsNoArchiveIsReportedUnidentified) {
  const std::string fake = Write("fake.exe", "PK but no archive at all");
  EXPECT_EQ(1, Walk(fake));
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_TRUE(env_.scanned_files.empty());  // not identified by its checksum
}

// One open serves the "PK" test and the identification; the prefix handed
// over is the file's first 2047 bytes and the size is the whole file's.
TEST_P(DirectoryWalkTest, IdentifiesFromTheBytesOfItsOwnOpen) {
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
TEST_P(DirectoryWalkTest, FilesHeldOpenForWritingFallBackToTheSharedOpens) {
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

// The walk keeps no folder open while it visits a folder's entries: a pest
// deep below the open-file limit is found, and every folder is still
// reloaded and counted once. Every level holds a file, so that reading
// ahead goes below folders whose files are still queued.
#ifndef _WIN32
TEST_P(DirectoryWalkTest, DepthIsNotBoundByOpenFolderHandles) {
  constexpr int kDepth = 1500;
  std::string relative;
  for (int i = 0; i < kDepth; ++i) relative += "d/";
  // Made one level at a time, relative to the one before.
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(0, mkdir("d", 0755));
    ASSERT_EQ(0, chdir("d"));
    std::ofstream("level.exe", std::ios::binary) << "clean";
  }
  std::ofstream("deep.exe", std::ios::binary) << "PEST:Deep\n";
  fs::current_path(cwd);
  Write("top.exe", "clean");

  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  const int32_t count = Walk(root_.string());
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(kDepth + 2, count);
  auto seen = ByPath();
  EXPECT_EQ(1, seen[P(relative + "deep.exe")].found);
  EXPECT_EQ(kDepth + 1, env_.reloads);
  EXPECT_TRUE(Skips().empty());
}

#ifndef _WIN32
// A link to a folder is never entered and never left out in silence, inside
// the tree or out of it; an excluded one is told as excluded.
TEST_P(DirectoryWalkTest, LinksToFoldersAreToldNotFollowed) {
  Write("inside/x.exe", "PEST:Inside\n");
  const fs::path outside = root_.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "marker.exe") << "PEST:Outside\n";
  fs::create_directory_symlink(outside, root_ / "out");
  fs::create_directory_symlink(root_ / "inside", root_ / "again");
  fs::create_directory_symlink(outside, root_ / "skipped");
  env_.excluded = {P("skipped")};

  EXPECT_EQ(1, Walk(root_.string()));
  std::vector<std::string> skips = Skips();
  std::sort(skips.begin(), skips.end());
  EXPECT_EQ((std::vector<std::string>{Event(QX_EVENT_NOT_SCANNED, QX_REASON_LINK_NOT_FOLLOWED, P("again")),
                                      Event(QX_EVENT_NOT_SCANNED, QX_REASON_LINK_NOT_FOLLOWED, P("out")),
                                      Event(QX_EVENT_EXCLUDED, 0, P("skipped"))}),
            skips);
  EXPECT_EQ(1u, ByPath().count(P("inside/x.exe")));
  fs::remove_all(outside);
}
#endif

// Entries whose path would pass the limit are not walked or reported, and
// each is told about; a name the masks reject is not.
TEST_P(DirectoryWalkTest, EntriesPastThePathLimitAreReported) {
  // Folders down to just under the limit, then names that carry it over.
  std::string relative;
  while (root_.string().size() + relative.size() < kMaxWalkPath - 120) relative += std::string(100, 'f') + "/";
  fs::create_directories(root_ / relative);
  const std::string base = root_.string() + "/" + relative;
  const fs::path saved = fs::current_path();
  fs::current_path(root_ / relative);  // what lies past the limit is made relative to here
  const std::string long_name(200, 'n');
  std::ofstream(long_name + ".exe", std::ios::binary) << "PEST:Too.Long\n";
  std::ofstream(long_name + ".gif", std::ios::binary) << "x";
  fs::create_directory(long_name);
  std::ofstream(long_name + "/inside.exe", std::ios::binary) << "PEST:Inside\n";
  std::ofstream("fits.exe", std::ios::binary) << "PEST:Fits\n";
  fs::current_path(saved);
  env_.rejected_ext = {".GIF"};

  EXPECT_EQ(1, Walk(root_.string()));
  auto seen = ByPath();
  EXPECT_EQ(1, seen[base + "fits.exe"].found);
  std::vector<std::string> skips = Skips();
  std::sort(skips.begin(), skips.end());
  EXPECT_EQ(skips, (std::vector<std::string>{
                       Event(QX_EVENT_NOT_SCANNED, QX_REASON_PATH_TOO_LONG, base + long_name),
                       Event(QX_EVENT_NOT_SCANNED, QX_REASON_PATH_TOO_LONG, base + long_name + ".exe")}));
  // Cleaning up needs paths relative to the deep folder as well.
  fs::current_path(root_ / relative);
  fs::remove_all(long_name);
  fs::current_path(saved);
}

// Runs f, failing the whole program if it does not come back: a hang must
// fail, not stall the test run.
void WithinGuardTime(const std::function<void()>& f) {
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "the walk hung\n");
    std::_Exit(1);
  }
  done.get();
}

// Swaps a listed regular file for a FIFO at the moment the walk looks at
// its name, after the listing and before the open.
class SwappingEnvironment : public FakeScanEnvironment {
 public:
  std::string folder;
  bool AcceptsName(const std::string& name) override {
    if (name == "swap.exe") {
      const std::string path = folder + "/" + name;
      std::remove(path.c_str());
      EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
    }
    if (name == "device.exe") {
      const std::string path = folder + "/" + name;
      std::remove(path.c_str());
      EXPECT_EQ(0, symlink("/dev/zero", path.c_str()));
    }
    return FakeScanEnvironment::AcceptsName(name);
  }
};

// FIFOs and devices, in the listing, swapped in after it, or named directly,
// are reported unidentified as special files and never waited on.
TEST_P(DirectoryWalkTest, SpecialFilesAreReportedAndNeverBlock) {
  SwappingEnvironment env;
  env.folder = root_.string();
  recorder_.env = &env;
  Write("swap.exe", "PEST:Swapped.Out\n");
  Write("device.exe", "PEST:Swapped.Out\n");
  Write("plain.exe", "PEST:Plain\n");
  ASSERT_EQ(0, mkfifo(P("listed.exe").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", P("zero.exe").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", P("null.gif").c_str()));  // the masks reject it: silence
  env.rejected_ext = {".GIF"};

  int32_t count = 0;
  WithinGuardTime([&] { count = WalkPath(env, root_.string(), callbacks_); });
  EXPECT_EQ(5, count);
  auto seen = ByPath();
  EXPECT_EQ(1, seen[P("plain.exe")].found);
  std::vector<std::string> skips;
  for (const char* name : {"swap.exe", "device.exe", "listed.exe", "zero.exe"}) {
    EXPECT_EQ(1u, seen.count(P(name))) << name;
    EXPECT_EQ(0, seen[P(name)].found) << name;
    skips.push_back(Event(QX_EVENT_NOT_SCANNED, QX_REASON_SPECIAL_FILE, P(name)));
  }
  std::vector<std::string> got;
  for (const std::string& e : env.events) {
    if (e.compare(0, 2, "1 ") != 0) got.push_back(e);
  }
  std::sort(skips.begin(), skips.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(skips, got);
  EXPECT_EQ(1u, env.scanned_files.size());  // plain.exe alone was read

  // Named directly: the same answer, once each.
  for (const char* name : {"listed.exe", "zero.exe"}) {
    recorder_.reports.clear();
    env.events.clear();
    WithinGuardTime([&] { count = WalkPath(env, P(name), callbacks_); });
    EXPECT_EQ(1, count) << name;
    ASSERT_EQ(1u, recorder_.reports.size()) << name;
    EXPECT_EQ(0, recorder_.reports[0].found);
    EXPECT_EQ(Event(QX_EVENT_NOT_SCANNED, QX_REASON_SPECIAL_FILE, P(name)), env.events.front());
  }
  WithinGuardTime([&] { EXPECT_FALSE(StartsWithPk(P("listed.exe"))); });
  recorder_.env = &env_;
}

// A link that loops is a file that cannot be opened: reported unidentified,
// with its reason. A link to nothing names no file and is left out.
TEST_P(DirectoryWalkTest, LinkLoopIsAnUnreadableFile) {
  ASSERT_EQ(0, symlink("loop.exe", P("loop.exe").c_str()));
  ASSERT_EQ(0, symlink("missing.exe", P("dangling.exe").c_str()));
  EXPECT_EQ(1, Walk(root_.string()));
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(P("loop.exe"), recorder_.reports[0].path);
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_EQ(Skips(), (std::vector<std::string>{Event(QX_EVENT_NOT_SCANNED, QX_REASON_UNREADABLE_FILE, P("loop.exe"))}));
}

// Permissions stop an ordinary user, not root: the walk runs in a child that
// gives up root first.
TEST_P(DirectoryWalkTest, UnreadableFilesAndFoldersAreReported) {
  Write("locked/inside.exe", "PEST:Behind.Lock\n");
  Write("secret.exe", "PEST:Secret\n");
  Write("open.exe", "PEST:Open\n");
  ASSERT_EQ(0, chmod(P("locked").c_str(), 0));
  ASSERT_EQ(0, chmod(P("secret.exe").c_str(), 0));
  ASSERT_EQ(0, chmod(root_.c_str(), 0755));
  const auto walk_as_user = [&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
    const int32_t count = Walk(root_.string());
    auto seen = ByPath();
    std::vector<std::string> skips = Skips();
    std::sort(skips.begin(), skips.end());
    const std::vector<std::string> expected = {
        Event(QX_EVENT_NOT_SCANNED, QX_REASON_UNREADABLE_FILE, P("secret.exe")),
        Event(QX_EVENT_NOT_SCANNED, QX_REASON_UNREADABLE_FOLDER, P("locked"))};
    const bool good = count == 2 && seen[P("open.exe")].found == 1 && seen.count(P("secret.exe")) == 1 &&
                      seen[P("secret.exe")].found == 0 && skips == expected;
    if (!good) {
      std::fprintf(stderr, "count %d\n", static_cast<int>(count));
      for (const std::string& e : env_.events) std::fprintf(stderr, "event %s\n", e.c_str());
      for (const Report& r : recorder_.reports) std::fprintf(stderr, "report %s %d\n", r.path.c_str(), r.found);
    }
    std::_Exit(good ? 0 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(walk_as_user(), ::testing::ExitedWithCode(0), "");
  chmod(P("locked").c_str(), 0755);
}
#endif

// With more threads, files are identified on several threads at once; every
// callback and event still comes on the walking thread.
TEST_P(DirectoryWalkTest, FilesAreIdentifiedInParallelWhileCallbacksAndEventsStayOnTheWalkingThread) {
  for (int i = 0; i < 12; ++i) Write("f" + std::to_string(i) + ".exe", i % 3 == 0 ? "PEST:P\n" : "clean");
  Write("sub/g.exe", "PEST:Q\n");
  // Each identification waits (a while at most) for a second one to run at
  // the same time: with more than one thread, one must come.
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  int most_at_once = 0;
  env_.identify_hook = [&](const std::string&) {
    std::unique_lock<std::mutex> hold(lock);
    most_at_once = std::max(most_at_once, ++inside);
    changed.notify_all();
    if (GetParam() > 1) changed.wait_for(hold, std::chrono::seconds(10), [&] { return most_at_once >= 2; });
    --inside;
  };
  EXPECT_EQ(13, Walk(root_.string()));
  env_.identify_hook = nullptr;
  const std::set<std::thread::id> walking{std::this_thread::get_id()};
  EXPECT_EQ(walking, recorder_.threads);
  EXPECT_EQ(walking, env_.event_threads);
  if (GetParam() == 1) {
    EXPECT_EQ(walking, env_.identifying_threads);
    EXPECT_EQ(1, most_at_once);
  } else {
    EXPECT_GE(most_at_once, 2);
  }
}

// A stop at an archive's entry ends that archive's list of entries only,
// however far a worker read ahead: the rest of the folder is still walked.
TEST_P(DirectoryWalkTest, StopAtAnArchiveEntryEndsThatArchiveOnly) {
  const std::string inner_path = (root_ / "inner.tmp").string();
  auto entry = [](const std::string& name, const std::string& content) {
    ZipWriteEntry e;
    e.name = name;
    e.content = content;
    return e;
  };
  ASSERT_TRUE(WriteZip(inner_path, {entry("i1.exe", "a"), entry("i2.exe", "b")}));
  std::ifstream in(inner_path, std::ios::binary);
  const std::string inner((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(inner_path);
  const std::string zip = P("stop.zip");
  ASSERT_TRUE(WriteZip(zip, {entry("inner.zip", inner), entry("after.exe", "c")}));
  Write("other.exe", "x");

  struct Case {
    std::string stop_at;
    std::vector<std::string> archive_reports;  // in order
  };
  const Case kCases[] = {
      {zip + "|inner.zip|i1.exe", {zip + "|inner.zip|i1.exe", zip + "|inner.zip", zip + "|after.exe", zip}},
      {zip + "|inner.zip", {zip + "|inner.zip|i1.exe", zip + "|inner.zip|i2.exe", zip + "|inner.zip", zip}},
  };
  for (const Case& c : kCases) {
    recorder_.reports.clear();
    env_.events.clear();
    recorder_.stop_at = c.stop_at;
    const int32_t count = Walk(root_.string());
    std::vector<std::string> archive_reports;
    bool other = false;
    for (const Report& r : recorder_.reports) {
      if (r.path == P("other.exe")) {
        other = true;
      } else {
        archive_reports.push_back(r.path);
      }
    }
    EXPECT_EQ(c.archive_reports, archive_reports) << c.stop_at;
    EXPECT_TRUE(other) << c.stop_at;
    EXPECT_EQ(static_cast<int32_t>(c.archive_reports.size()) + 1, count) << c.stop_at;
    // Nothing from inside the stopped list reached the events either.
    size_t objects = 0;
    for (const std::string& e : env_.events) objects += e.compare(0, 2, "1 ") == 0 ? 1 : 0;
    EXPECT_EQ(recorder_.reports.size(), objects) << c.stop_at;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, DirectoryWalkTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int32_t>& param_info) {
                           return param_info.param == 1 ? std::string("Alone") : "Workers" + std::to_string(param_info.param);
                         });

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
