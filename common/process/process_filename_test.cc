// The process lister and GetProcessFilename against child processes this
// test starts: copies of the test program that wait to be ended.
#include "common/process/process_filename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/process/process_enumerator.h"
#include "common/process/test_child_process.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::SelfPath;

constexpr char kSleepFlag[] = "--sleep-child";

// A path longer than any fixed field the lister ever had (127 characters on
// Windows, 511 elsewhere).
#ifdef _WIN32
constexpr size_t kDeepPathLength = 200;
constexpr char kSeparator = '\\';
#else
constexpr size_t kDeepPathLength = 700;
constexpr char kSeparator = '/';
#endif

// Paths as the system reports them: Windows compares without regard to case.
#ifdef _WIN32
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
#endif

void ExpectSamePath(const std::string& expected, const std::string& actual) {
#ifdef _WIN32
  EXPECT_EQ(Lower(expected), Lower(actual));
#else
  EXPECT_EQ(expected, actual);
#endif
}

// True when path is a short (8.3) form naming the file at full: shorter,
// and turned back into full by the system. Never so outside Windows.
bool IsShortFormOf(const char* path, const std::string& full) {
#ifdef _WIN32
  char long_form[4096] = {};
  const DWORD n = GetLongPathNameA(path, long_form, sizeof long_form);
  return std::strlen(path) < full.size() && n > 0 && n < sizeof long_form && Lower(long_form) == Lower(full);
#else
  (void)path;
  (void)full;
  return false;
#endif
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of(kSeparator) + 1); }

// The child can take a moment to show up with its module loaded: wait for it
// (readiness, not timing: the deadline only guards against a hung test).
std::string WaitForPath(uint32_t id) {
  char buffer[1024];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (GetProcessFilename(id, buffer, sizeof buffer) > 0) return buffer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string();
}

bool FindRecord(ProcessEnumerator* enumerator, uint32_t id, ProcessRecord* found) {
  ProcessRecord record;
  for (bool more = enumerator->FirstProcess(&record); more; more = enumerator->NextProcess(&record)) {
    if (record.processId == id) {
      *found = record;
      return true;
    }
  }
  return false;
}

class ProcessFilenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = SelfPath();
    ASSERT_FALSE(self_.empty());
    ASSERT_TRUE(child_.Start(self_, {kSleepFlag}));
    child_path_ = WaitForPath(child_.id());
    ASSERT_FALSE(child_path_.empty()) << "child never appeared in the process list";
  }

  std::string self_;
  ChildProcess child_;
  std::string child_path_;
};

TEST_F(ProcessFilenameTest, FindsTheChildsPathById) {
  ExpectSamePath(self_, child_path_);
  ProcessEnumerator enumerator;
  ProcessRecord record;
  ASSERT_TRUE(FindRecord(&enumerator, child_.id(), &record));
  ExpectSamePath(child_path_, record.path);
  ExpectSamePath(BaseName(self_), record.baseName);
}

TEST_F(ProcessFilenameTest, BufferSizeEdges) {
  const int32_t length = static_cast<int32_t>(child_path_.size());
  struct Case {
    const char* what;
    int32_t size;
    int32_t result;
  };
  const Case kCases[] = {
      {"room for the path and its terminator", length + 1, length},
      {"plenty of room", 1024, length},
      {"no room for the terminator", length, -1},
      {"far too small", 4, -1},
      {"one byte", 1, -1},
      {"zero bytes", 0, -1},
      {"negative size", -5, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    char buffer[1100];
    std::memset(buffer, 'x', sizeof buffer);
    const int32_t result = GetProcessFilename(child_.id(), buffer, c.size);
    // Where the whole path does not fit, Windows may give its short form
    // instead (never a part of the path).
    if (c.result == -1 && result > 0 && IsShortFormOf(buffer, child_path_)) continue;
    EXPECT_EQ(c.result, result);
    if (c.result > 0) {
      ExpectSamePath(child_path_, buffer);
    } else if (c.size > 0) {
      EXPECT_EQ('\0', buffer[0]) << "the buffer holds the empty text";
    } else {
      EXPECT_EQ('x', buffer[0]) << "a size below 1 allows no write";
    }
  }
}

TEST_F(ProcessFilenameTest, UnknownIdGivesZeroAndEmptyText) {
  ProcessEnumerator enumerator;
  ASSERT_TRUE(enumerator.ListProcesses());
  uint32_t unused = 0xFFFFFFF0u;
  auto listed = [&](uint32_t id) {
    return std::any_of(enumerator.processes().begin(), enumerator.processes().end(),
                       [id](const ProcessRecord& r) { return r.processId == id; });
  };
  while (listed(unused)) unused -= 4;
  char buffer[64] = "left over";
  EXPECT_EQ(0, GetProcessFilename(unused, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(-1, GetProcessFilename(child_.id(), nullptr, 100));
}

TEST_F(ProcessFilenameTest, CursorWalksTheListOnce) {
  ProcessEnumerator enumerator;
  ProcessRecord record;
  ASSERT_TRUE(enumerator.FirstProcess(&record));
  size_t walked = 1;
  bool seen_child = record.processId == child_.id();
  while (enumerator.NextProcess(&record)) {
    ++walked;
    seen_child = seen_child || record.processId == child_.id();
  }
  EXPECT_EQ(enumerator.processes().size(), walked);
  EXPECT_TRUE(seen_child);
  ProcessRecord untouched;
  untouched.processId = 0x5A5A5A5Au;
  EXPECT_FALSE(enumerator.NextProcess(&untouched));
  EXPECT_EQ(0x5A5A5A5Au, untouched.processId);
}

#ifdef _WIN32
TEST_F(ProcessFilenameTest, ToolHelpListsTheChildByName) {
  ProcessEnumerator enumerator(ProcessBackEnd::kToolHelp);
  ASSERT_TRUE(enumerator.BindToolHelp());
  ProcessRecord record;
  ASSERT_TRUE(FindRecord(&enumerator, child_.id(), &record));
  // The NT family's snapshot gives the file name alone; the 95 family's
  // gives the whole path. Either way the base name follows the last "\".
  EXPECT_EQ(Lower(BaseName(self_)), Lower(record.baseName));
  EXPECT_EQ(Lower(BaseName(record.path)), Lower(record.baseName));
}

TEST(ProcessEnumeratorTest, NativeBackEndOnTheNtFamilyIsPsapi) {
  ProcessEnumerator enumerator;
  EXPECT_EQ(ProcessBackEnd::kPsapi, enumerator.back_end());
  EXPECT_TRUE(enumerator.BindPsapi());
}
#else
TEST(ProcessEnumeratorTest, WindowsBackEndsCannotListHere) {
  for (ProcessBackEnd back_end : {ProcessBackEnd::kPsapi, ProcessBackEnd::kToolHelp}) {
    ProcessEnumerator enumerator(back_end);
    EXPECT_FALSE(enumerator.BindPsapi());
    EXPECT_FALSE(enumerator.BindToolHelp());
    EXPECT_FALSE(enumerator.ListProcesses());
    ProcessRecord record;
    EXPECT_FALSE(enumerator.FirstProcess(&record));
    char buffer[16] = "left over";
    EXPECT_EQ(-1, GetProcessFilename(&enumerator, 1, buffer, sizeof buffer));
  }
}
#endif

// A child started from a folder deep enough that its path exceeds every
// fixed field: the lister gives the whole path, and GetProcessFilename copies
// it whole or (when the buffer is too small) not at all, never a part.
TEST(ProcessFilenameDeepPathTest, LongPathIsWholeOrNothing) {
  std::random_device random;
  fs::path dir = fs::temp_directory_path() / ("qx_deep_" + std::to_string(random()));
  const fs::path top = dir;
  const std::string exe_name = BaseName(SelfPath());
  while (dir.string().size() + exe_name.size() + 1 < kDeepPathLength) dir /= std::string(40, 'd');
  fs::create_directories(dir);
  const fs::path copy = dir / exe_name;
  fs::copy_file(SelfPath(), copy);
  fs::permissions(copy, fs::perms::owner_all);
  const std::string full = copy.string();
  ASSERT_GE(full.size(), kDeepPathLength - 1);
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start(full, {kSleepFlag}));
    const std::string reported = WaitForPath(child.id());
    ExpectSamePath(full, reported);
    ProcessEnumerator enumerator;
    ProcessRecord record;
    ASSERT_TRUE(FindRecord(&enumerator, child.id(), &record));
    ExpectSamePath(full, record.path);
    ExpectSamePath(exe_name, record.baseName);
    std::vector<char> small(full.size(), 'x');  // no room for the terminator
    const int32_t result = GetProcessFilename(child.id(), small.data(), static_cast<int32_t>(small.size()));
    if (result > 0) {
      EXPECT_TRUE(IsShortFormOf(small.data(), full)) << small.data();
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ('\0', small[0]);
    }
  }
  std::error_code ec;
  for (int attempt = 0; attempt < 50 && fs::exists(top); ++attempt) {
    fs::remove_all(top, ec);  // Windows releases the image shortly after the end
    if (fs::exists(top)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The module list of our own process: every back end this platform has
// lists this program first among its modules, hands records out once through
// the cursor, and fails cleanly for a process that does not exist.
TEST(ModuleListTest, ListsOwnModulesThroughTheCursor) {
#ifdef _WIN32
  const ProcessBackEnd kBackEnds[] = {ProcessBackEnd::kPsapi, ProcessBackEnd::kToolHelp};
  const uint32_t own = static_cast<uint32_t>(::_getpid());
#else
  const ProcessBackEnd kBackEnds[] = {ProcessBackEnd::kProcFs};
  const uint32_t own = static_cast<uint32_t>(::getpid());
#endif
  for (ProcessBackEnd back_end : kBackEnds) {
    SCOPED_TRACE(static_cast<int>(back_end));
    ProcessEnumerator enumerator(back_end);
    ASSERT_TRUE(enumerator.ListModules(own));
    ASSERT_FALSE(enumerator.modules().empty());
    size_t walked = 0;
    bool seen_self = false;
    ModuleRecord record;
    for (bool more = enumerator.FirstModule(&record); more; more = enumerator.NextModule(&record)) {
      ++walked;
#ifdef _WIN32
      if (Lower(record.path) == Lower(SelfPath())) seen_self = true;
#else
      if (record.path == fs::canonical(SelfPath()).string()) seen_self = true;
#endif
      EXPECT_EQ(BaseName(record.path), record.baseName);
    }
    EXPECT_EQ(enumerator.modules().size(), walked);
    EXPECT_TRUE(seen_self);
    ModuleRecord untouched;
    untouched.handle = 0x5A5A5A5Au;
    EXPECT_FALSE(enumerator.NextModule(&untouched));
    EXPECT_EQ(0x5A5A5A5Au, untouched.handle);

    EXPECT_FALSE(enumerator.ListModules(0xFFFFFFF0u));
    EXPECT_TRUE(enumerator.modules().empty());
    EXPECT_FALSE(enumerator.FirstModule(&untouched));
  }
}

#ifdef _WIN32
// A library loaded between two listings shows up in the second only: the
// keylogger detector's before/after comparison rests on that.
TEST(ModuleListTest, LibraryLoadedBetweenListingsAppears) {
  const char kLibrary[] = "msimg32.dll";
  ASSERT_EQ(nullptr, ::GetModuleHandleA(kLibrary)) << "the test needs a library nobody loaded yet";
  auto listed = [&](ProcessEnumerator& enumerator) {
    EXPECT_TRUE(enumerator.ListModules(static_cast<uint32_t>(::_getpid())));
    return std::any_of(enumerator.modules().begin(), enumerator.modules().end(),
                       [&](const ModuleRecord& m) { return Lower(m.baseName) == kLibrary; });
  };
  ProcessEnumerator psapi(ProcessBackEnd::kPsapi), tool_help(ProcessBackEnd::kToolHelp);
  EXPECT_FALSE(listed(psapi));
  EXPECT_FALSE(listed(tool_help));
  HMODULE library = ::LoadLibraryA(kLibrary);
  ASSERT_NE(nullptr, library);
  EXPECT_TRUE(listed(psapi));
  EXPECT_TRUE(listed(tool_help));
  ::FreeLibrary(library);
}
#endif

}  // namespace
}  // namespace qx

// A copy of this program started with the sleep flag is the child the tests
// look for; it waits until it is ended.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], qx::kSleepFlag) == 0) {
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
