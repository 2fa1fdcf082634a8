// Folder scans end to end through the scan host: synchronous and
// asynchronous walks, the end-of-scan notice, waiting for scans, pausing and
// resuming, and process names. Real files, the real engine library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/base/crc32.h"
#include "common/base/manual_reset_event.h"
#include "common/port/file_system.h"
#include "common/port/named_semaphore.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#include "common/port/text.h"
#include "engine/database/test_dat_files.h"
#include "host/qxserver.h"

namespace qx::engine {
namespace {

using testing::Signature;

// 2518 bytes; the signature below uses the CRC of its first 2047 bytes and the size of the whole
// body, so a.exe matches.
const std::string& PestBody() {
  static const std::string body = "pretend pest body " + std::string(2500, 'P');
  return body;
}

// What the callbacks saw, shared with the scan threads.
struct Seen {
  std::mutex mutex;
  std::multiset<std::string> paths;
  int found = 0;
  int end_notices = 0;
  int after_end = 0;  // objects reported after the end notice
  // Set by every object report; a test waits on it to know the scan has reached its first entry.
  ManualResetEvent first_object{false};
  ManualResetEvent release{true};  // reset: the callback blocks on its first object
  // Lets only the first object report of a test wait on release, whichever scan thread makes it.
  std::atomic<bool> blocked_once{false};
};
// The callbacks are plain function pointers whose only context is an int, so they reach the
// current test's Seen through this pointer, set in SetUp.
Seen* g_seen = nullptr;

int32_t Collect(char* path, int32_t found, PEST_INFORMATION* info, int32_t user) {
  // The user value given to the scan must come back unchanged in every report.
  EXPECT_EQ(5, user);
  Seen& seen = *g_seen;
  // A null path is the end notice of an asynchronous scan.
  if (path == nullptr) {
    std::lock_guard<std::mutex> lock(seen.mutex);
    ++seen.end_notices;
    EXPECT_EQ(0, found);
    EXPECT_EQ(nullptr, info);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.paths.insert(path);
    seen.found += found;
    // Counts reports arriving after the end notice; the asynchronous test expects none.
    if (seen.end_notices > 0) ++seen.after_end;
  }
  // A record handed to the callback is the callback's to free, through the deallocation export.
  if (info != nullptr) qxDeallocatePestInformation(info);
  seen.first_object.Set();
  if (!seen.blocked_once.exchange(true)) seen.release.Wait();
  return 1;
}

class EngineScansHostTest : public ::testing::Test {
 protected:
  // Runs once for the suite: a signature file for the pest body, the engine initialised on it, and
  // a tree holding a.exe (the pest), b.txt and sub/f0.dat to sub/f4.dat.
  static void SetUpTestSuite() {
    folder_ = new port::ScratchFolder("scanhost");
    const std::string data = folder_->MakeFolder("data");
    testing::WriteBytes(data + port::kPathSeparator + "QXFILE.DAT",
                        testing::SignatureFile({Signature(1, Crc32(PestBody().data(), 2047), "Pest.One",
                                                          static_cast<uint32_t>(PestBody().size()))}));
    qxSetDATFolder(data.c_str());
    ASSERT_EQ(0, qxServerInitialize());
    tree_ = folder_->MakeFolder("tree");
    const std::string sub = folder_->MakeFolder("tree" + std::string(1, port::kPathSeparator) + "sub");
    folder_->WriteFile("tree" + std::string(1, port::kPathSeparator) + "a.exe", PestBody());
    folder_->WriteFile("tree" + std::string(1, port::kPathSeparator) + "b.txt", "clean");
    for (int i = 0; i < 5; ++i) {
      folder_->WriteFile("tree" + std::string(1, port::kPathSeparator) + "sub" + std::string(1, port::kPathSeparator) +
                             "f" + std::to_string(i) + ".dat",
                         "clean " + std::to_string(i));
    }
  }
  static void TearDownTestSuite() {
    // Scans still running would otherwise walk folders that the next line deletes.
    qxWaitOnAsyncThreadsToTerminate(10000);
    delete folder_;
  }
  void SetUp() override { g_seen = &seen_; }
  void TearDown() override {
    // A scan outliving its test would call Collect through a g_seen that points at a destroyed
    // Seen or is null.
    ASSERT_EQ(1, qxWaitOnAsyncThreadsToTerminate(10000));
    g_seen = nullptr;
  }

  // a.exe and b.txt plus the five files in sub.
  static constexpr int kTreeFiles = 7;
  static port::ScratchFolder* folder_;
  static std::string tree_;
  Seen seen_;
};
port::ScratchFolder* EngineScansHostTest::folder_ = nullptr;
std::string EngineScansHostTest::tree_;

TEST_F(EngineScansHostTest, SynchronousWalkReportsEveryFile) {
  // The synchronous form returns the file count and sends no end notice; only a.exe is a find.
  EXPECT_EQ(kTreeFiles, qxScanFileOrDirectory(tree_.c_str(), &Collect, 5));
  EXPECT_EQ(static_cast<size_t>(kTreeFiles), seen_.paths.size());
  EXPECT_EQ(1, seen_.found);
  EXPECT_EQ(0, seen_.end_notices);
}

TEST_F(EngineScansHostTest, AsynchronousWalkEndsWithOneNoticeAfterTheLastObject) {
  ASSERT_EQ(1, qxScanFileOrDirectory_async(tree_.c_str(), &Collect, 5));
  // Waits for the thread, so the counts below are final.
  ASSERT_EQ(1, qxWaitOnAsyncThreadsToTerminate(10000));
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(1, seen_.end_notices);
  EXPECT_EQ(0, seen_.after_end);
  EXPECT_EQ(static_cast<size_t>(kTreeFiles), seen_.paths.size());
}

TEST_F(EngineScansHostTest, WaitingIsImmediateWhenIdleAndTimesOutWhileAScanRuns) {
  const auto t0 = std::chrono::steady_clock::now();
  // With nothing running the wait returns at once rather than after the 60 seconds.
  EXPECT_EQ(1, qxWaitOnAsyncThreadsToTerminate(60000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));  // not the time-out

  port::NamedSemaphore probe;
  // This named semaphore is signalled while an asynchronous scan runs and unsignalled when none
  // does.
  ASSERT_TRUE(probe.Open("QXENGINEASYNCZERO"));
  EXPECT_FALSE(probe.IsSignalled());

  seen_.release.Reset();  // the first object blocks the scan
  ASSERT_EQ(1, qxScanFileOrDirectory_async(tree_.c_str(), &Collect, 5));
  seen_.first_object.Wait();
  EXPECT_TRUE(probe.IsSignalled());
  // The scan is held in Collect, so a 250 ms wait times out with 0.
  EXPECT_EQ(0, qxWaitOnAsyncThreadsToTerminate(250));  // still running after the time-out
  EXPECT_TRUE(probe.IsSignalled());                    // probing left the count alone
  seen_.release.Set();
  EXPECT_EQ(1, qxWaitOnAsyncThreadsToTerminate(10000));
  EXPECT_FALSE(probe.IsSignalled());
  EXPECT_EQ(1, seen_.end_notices);
}

TEST_F(EngineScansHostTest, PauseHoldsTheWalkAtItsNextEntryUntilResume) {
  seen_.release.Reset();
  ASSERT_EQ(1, qxScanFileOrDirectory_async(tree_.c_str(), &Collect, 5));
  seen_.first_object.Wait();
  // Pausing while the first report is held; once released, the walk must stop at its next entry.
  EXPECT_EQ(1, qxPauseScan());
  seen_.release.Set();  // the walk goes on to its next entry and waits there
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard<std::mutex> lock(seen_.mutex);
    // After 300 ms still only the first entry has been reported.
    EXPECT_EQ(1u, seen_.paths.size());
  }
  // A paused scan keeps the wait from succeeding.
  EXPECT_EQ(0, qxWaitOnAsyncThreadsToTerminate(150));
  EXPECT_EQ(1, qxResumeScan());
  EXPECT_EQ(1, qxWaitOnAsyncThreadsToTerminate(10000));
  EXPECT_EQ(static_cast<size_t>(kTreeFiles), seen_.paths.size());
}

TEST_F(EngineScansHostTest, ANewScanCancelsAPauseInForce) {
  EXPECT_EQ(1, qxPauseScan());
  // The synchronous scan resumes first, so it walks all seven files instead of waiting on the
  // pause.
  EXPECT_EQ(kTreeFiles, qxScanFileOrDirectory(tree_.c_str(), &Collect, 5));
}

TEST_F(EngineScansHostTest, ProcessFilenameOfThisProcess) {
  std::string exe;
  ASSERT_TRUE(port::ExecutablePath(&exe));
  const int32_t pid = static_cast<int32_t>(port::CurrentProcessId());
  char buffer[1024];
  // The result is the name's length without the terminating zero.
  const int32_t length = qxGetProcessFilename(pid, buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
  // PSAPI gives at most 127 characters; the name of this program is in it.
  EXPECT_NE(std::string::npos, std::string(buffer).find("engine_scans_host_test"));
  // No room for the zero: the short form of the same path when there is
  // one that fits, never a cut path.
  const int32_t cramped = qxGetProcessFilename(pid, buffer, length);
  if (cramped != -1) {
    EXPECT_LT(cramped, length);
    port::PathAttributes attributes;
    EXPECT_TRUE(port::GetPathAttributes(port::AnsiToUtf8(buffer), &attributes)) << buffer;
  }
  // Two bytes hold no path at all.
  EXPECT_EQ(-1, qxGetProcessFilename(pid, buffer, 2));
  // One byte more than the length gives the full name back.
  EXPECT_EQ(length, qxGetProcessFilename(pid, buffer, length + 1));
  EXPECT_EQ(-1, qxGetProcessFilename(pid, nullptr, 100));
}

}  // namespace
}  // namespace qx::engine
