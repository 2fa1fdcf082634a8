// The system's process sources under a real watch pass: this test program
// itself must be found with the checksums of its own image and file, and a
// started child with its names and file checksums. And the end of a judged
// process, which must be the process the pass saw.
#include "memcheck/process_sources_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/base/crc32.h"
#include "common/base/file_identity.h"
#include "common/process/test_child_process.h"
#include "memcheck/process_end_win32.h"
#include "memcheck/watch_pass.h"

namespace qx::memcheck {
namespace {

constexpr DWORD kHangGuardMs = 20000;

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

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
    EXPECT_EQ(lstrcmpiA(entry->base_name, FileName(self).c_str()), 0) << c.name << ": " << entry->base_name;
    EXPECT_EQ(lstrcmpiA(entry->path, self.c_str()), 0) << c.name << ": " << entry->path;
    EXPECT_EQ(entry->file_checksum, file.identity) << c.name;
    EXPECT_EQ(entry->second_file_checksum, file.second) << c.name;
  }
}

TEST(ProcessSourcesTest, FindAStartedChildByItsFile) {
  const std::string self = test_support::SelfPath();
  const std::string pest = self.substr(0, self.find_last_of("\\/") + 1) + "samplepest.exe";
  FileChecksums file;
  ASSERT_TRUE(ComputeFileChecksums(pest, &file));
  test_support::ChildProcess child;
  ASSERT_TRUE(child.Start(pest, {"/event=QuellixProcessSourcesTest"}));
  auto table = std::make_unique<ProcessTable>();
  for (const SourceCase& c : kSources) {
    std::unique_ptr<ProcessSource> source = c.make();
    const ProcessEntry* entry = PassUntilRead(*source, *table, child.id());
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(lstrcmpiA(entry->base_name, "samplepest.exe"), 0) << c.name << ": " << entry->base_name;
    EXPECT_EQ(entry->file_checksum, file.identity) << c.name;
    EXPECT_EQ(entry->second_file_checksum, file.second) << c.name;
  }
  child.Kill();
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
