// The system's process sources under a real watch pass: this test program
// itself must be found with the checksums of its own image and file, and a
// started child (from folders of any name and length) with its whole path and
// file checksums. And the end of a judged process, which must be the process
// the pass saw.
#include "memcheck/process_sources_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/crc32.h"
#include "common/port/wide_win32.h"
#include "common/base/file_identity.h"
#include "common/process/test_child_process.h"
#include "memcheck/process_end_win32.h"
#include "memcheck/watch_pass.h"

namespace qx::memcheck {
namespace {

constexpr DWORD kHangGuardMs = 20000;

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// Two UTF-8 paths name the same file as Windows compares names (case ignored).
bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiW(port::Widen(a).c_str(), port::Widen(b).c_str()) == 0;
}

// The path with every part in its long form, as UTF-8; empty on failure.
std::string LongForm(const std::string& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetLongPathNameW(port::WidePath(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? port::NarrowPath(std::wstring_view(buffer.data(), n)) : std::string();
}

// The path in its short (8.3) form, as UTF-8; empty when it has none.
std::string ShortForm(const std::string& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetShortPathNameW(port::WidePath(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? port::NarrowPath(std::wstring_view(buffer.data(), n)) : std::string();
}

// A copy of the sample pest in a folder of its own under the temporary
// folder: `folder` (UTF-8, parts separated by "\", any length) is made
// there, and removed again with the copy at the end.
class PestCopy {
 public:
  PestCopy(const std::string& pest, const std::string& folder) {
    std::vector<wchar_t> temp(MAX_PATH + 1);
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp.data());
    std::string at = port::NarrowPath(std::wstring_view(temp.data(), n));
    if (!at.empty() && at.back() == '\\') at.pop_back();
    for (size_t start = 0; start < folder.size();) {
      size_t end = folder.find('\\', start);
      if (end == std::string::npos) end = folder.size();
      at += "\\" + folder.substr(start, end - start);
      if (CreateDirectoryW(port::WidePath(at).c_str(), nullptr)) made_.push_back(at);
      start = end + 1;
    }
    path_ = at + "\\samplepest.exe";
    copied_ = CopyFileW(port::WidePath(pest).c_str(), port::WidePath(path_).c_str(), FALSE) != 0;
  }
  ~PestCopy() {
    for (int attempt = 0; attempt < 50 && !DeleteFileW(port::WidePath(path_).c_str()); ++attempt) Sleep(20);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryW(port::WidePath(*it).c_str());
  }
  PestCopy(const PestCopy&) = delete;
  PestCopy& operator=(const PestCopy&) = delete;
  bool copied() const { return copied_; }
  const std::string& path() const { return path_; }

 private:
  std::vector<std::string> made_;
  std::string path_;
  bool copied_ = false;
};

const ProcessEntry* FindEntry(const ProcessTable& table, int32_t count, uint32_t process_id) {
  for (int32_t i = 0; i < count; ++i) {
    if (table.entries[i].process_id == process_id) return &table.entries[i];
  }
  return nullptr;
}

// The creation time of the process, as the system reports it.
uint64_t CreationTimeOf(uint32_t process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
  if (process == nullptr) return 0;
  FILETIME created, exited, kernel, user;
  const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  return ok ? (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

// Runs passes until the process's entry has a memory checksum (a child's
// modules appear a moment after it starts); null on time-out. Each pass
// also gives the process's creation time, which tells it from a later
// process with the same id.
const ProcessEntry* PassUntilRead(ProcessSource& source, ProcessTable& table, uint32_t process_id) {
  const DWORD start = GetTickCount();
  auto details = std::make_unique<PassDetails>();
  do {
    ChecksumCache cache;
    const int32_t count = RunWatchPass(source, cache, table, kProcessEntryLimit, details.get());
    EXPECT_GE(count, 2);
    const ProcessEntry* entry = FindEntry(table, count, process_id);
    if (entry != nullptr && entry->memory_checksum != kNoChecksum) {
      EXPECT_TRUE(details->complete);
      EXPECT_NE(details->creation_times[entry - table.entries], 0u);
      EXPECT_EQ(details->creation_times[entry - table.entries], CreationTimeOf(process_id));
      return entry;
    }
    Sleep(25);
  } while (GetTickCount() - start < kHangGuardMs);
  return nullptr;
}

struct SourceCase {
  const char* name;
  std::function<std::unique_ptr<ProcessSource>()> make;
};

const SourceCase kSources[] = {
    {"system", MakeSystemProcessSource},
    {"psapi", MakePsapiProcessSource},
    {"toolhelp", MakeToolHelpProcessSource},
};

TEST(ProcessSourcesTest, FindThisProgramWithTheChecksumsOfItsImageAndFile) {
  const std::string self = test_support::SelfPath();
  FileChecksums file;
  ASSERT_TRUE(ComputeFileChecksums(self, &file));
  const uint32_t image = Crc32(reinterpret_cast<const void*>(GetModuleHandleA(nullptr)), kImageSampleSize);
  auto table = std::make_unique<ProcessTable>();
  for (const SourceCase& c : kSources) {
    std::unique_ptr<ProcessSource> source = c.make();
    const ProcessEntry* entry = PassUntilRead(*source, *table, GetCurrentProcessId());
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->memory_checksum, image) << c.name;
    EXPECT_EQ(entry->reserved_checksum, kNoChecksum) << c.name;
    EXPECT_TRUE(SamePath(entry->base_name, FileName(self))) << c.name << ": " << entry->base_name;
    EXPECT_TRUE(SamePath(entry->path, self)) << c.name << ": " << entry->path;
    EXPECT_EQ(entry->file_checksum, file.identity) << c.name;
    EXPECT_EQ(entry->second_file_checksum, file.second) << c.name;
  }
}

// The child runs from folders whose names the ANSI code page cannot write,
// from a path longer than the old 255-character fields, and from one beyond
// MAX_PATH (started by its short form, since not every system can start a
// program by a longer path, so the system may list it by that form): every source gives a whole path as UTF-8 that
// names the child's file, and its file checksums are taken by that path.
TEST(ProcessSourcesTest, FindAStartedChildByItsWholePath) {
  const std::string self = test_support::SelfPath();
  const std::string pest = self.substr(0, self.find_last_of("\\/") + 1) + "samplepest.exe";
  FileChecksums file;
  ASSERT_TRUE(ComputeFileChecksums(pest, &file));
  std::string deep = "qx-deep";
  while (deep.size() < 280) deep += "\\" + std::string(50, 'd');
  // A whole path of 258 characters: the temporary folder's path, the
  // folder, "\\samplepest.exe".
  std::vector<wchar_t> temp(MAX_PATH + 1);
  const size_t temp_length = GetTempPathW(MAX_PATH + 1, temp.data());
  const std::string long_folder = "qx-" + std::string(258 - temp_length - 3 - 15, 'l');
  struct Case {
    const char* what;
    std::string folder;  // empty: the build folder's own copy
    bool by_short_form;
  };
  const Case kCases[] = {
      {"beside the test", "", false},
      {"CJK folder", "qx-\xE6\x97\xA5\xE6\x9C\xAC pests", false},
      {"folder with a euro sign and an accent", "qx-caf\xC3\xA9 \xE2\x82\xAC", false},
      {"path of 258 characters", long_folder, false},
      {"path beyond MAX_PATH", deep, true},
  };
  auto table = std::make_unique<ProcessTable>();
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<PestCopy> copy;
    std::string path = pest;
    if (!k.folder.empty()) {
      copy = std::make_unique<PestCopy>(pest, k.folder);
      ASSERT_TRUE(copy->copied()) << copy->path();
      path = copy->path();
    }
    // The short form in its "\\?\" spelling: wine starts a program in a
    // folder this deep only so.
    const std::string started = k.by_short_form ? "\\\\?\\" + ShortForm(path) : path;
    ASSERT_GT(started.size(), 4u) << path;
    test_support::ChildProcess child;
    ASSERT_TRUE(child.Start(started, {"/event=QuellixProcessSourcesTest"})) << started;
    for (const SourceCase& c : kSources) {
      std::unique_ptr<ProcessSource> source = c.make();
      const ProcessEntry* entry = PassUntilRead(*source, *table, child.id());
      ASSERT_NE(entry, nullptr) << c.name;
      if (k.by_short_form) {
        // The system may list the program by the form it was started by.
        EXPECT_TRUE(SamePath(LongForm(entry->path), path)) << c.name << ": " << entry->path;
        EXPECT_EQ(entry->base_name, FileName(entry->path)) << c.name;
      } else {
        EXPECT_TRUE(SamePath(entry->base_name, "samplepest.exe")) << c.name << ": " << entry->base_name;
        EXPECT_TRUE(SamePath(entry->path, path)) << c.name << ": " << entry->path;
      }
      EXPECT_EQ(entry->file_checksum, file.identity) << c.name;
      EXPECT_EQ(entry->second_file_checksum, file.second) << c.name;
    }
    child.Kill();
  }
}

// A process is ended only with the creation time the pass gave it: the
// same id with another time is another program (the judged one ended and
// its id was reused), which is left running.
TEST(ProcessEndTest, EndsOnlyTheProcessWithTheJudgedCreationTime) {
  const std::string self = test_support::SelfPath();
  const std::string pest = self.substr(0, self.find_last_of("\\/") + 1) + "samplepest.exe";
  test_support::ChildProcess child;
  ASSERT_TRUE(child.Start(pest, {"/event=QuellixProcessEndTest"}));
  auto table = std::make_unique<ProcessTable>();
  std::unique_ptr<ProcessSource> source = kSources[0].make();
  ASSERT_NE(PassUntilRead(*source, *table, child.id()), nullptr);
  // The creation time as the pass reads it.
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, child.id());
  ASSERT_NE(process, nullptr);
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(::GetProcessTimes(process, &created, &exited, &kernel, &user));
  const uint64_t judged = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

  EXPECT_FALSE(EndJudgedProcess(child.id(), judged + 1, 1000)) << "another process with the judged id";
  EXPECT_FALSE(EndJudgedProcess(child.id(), judged - 10000000, 1000));
  EXPECT_EQ(::WaitForSingleObject(process, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "it was ended";
  EXPECT_TRUE(EndJudgedProcess(child.id(), judged, 5000));
  EXPECT_EQ(::WaitForSingleObject(process, kHangGuardMs), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(process);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(EndJudgedProcess(0x7FFFFFF0u, judged, 0)) << "no such process";
}

}  // namespace
}  // namespace qx::memcheck
