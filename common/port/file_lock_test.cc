#include "common/port/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/process/test_child_process.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::port {
namespace {

using test_support::ChildProcess;
using test_support::SelfPath;

// Child parts: --hold PATH HELD RELEASE takes the lock, creates HELD and
// keeps the lock until RELEASE exists; --hold-and-end PATH takes the lock
// and ends without giving it back.
constexpr char kHoldFlag[] = "--hold";
constexpr char kHoldAndEndFlag[] = "--hold-and-end";
constexpr uint32_t kLongWaitMs = 20000;
constexpr uint32_t kShortWaitMs = 50;

bool Exists(const std::string& path) {
  PathAttributes attributes;
  return GetPathAttributes(path, &attributes);
}

// Waits (bounded) for a file to appear.
bool AwaitFile(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class FileLockTest : public ::testing::Test {
 protected:
  ScratchFolder folder_{"file-lock"};
  const std::string guarded_ = folder_.Child("guarded.dat");
};

TEST_F(FileLockTest, AnotherProcessWaitsUntilTheHolderLetsGo) {
  const std::string held = folder_.Child("held"), release = folder_.Child("release");
  ChildProcess holder;
  ASSERT_TRUE(holder.Start(SelfPath(), {kHoldFlag, guarded_, held, release}));
  ASSERT_TRUE(AwaitFile(held));
  FileLock lock;
  EXPECT_FALSE(lock.Lock(guarded_, kShortWaitMs));
  EXPECT_FALSE(lock.held());
  folder_.WriteFile("release", "");
  EXPECT_TRUE(lock.Lock(guarded_, kLongWaitMs));
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(FileLockTest, LockOfAProcessThatEndedIsTakenOver) {
  ChildProcess holder;
  ASSERT_TRUE(holder.Start(SelfPath(), {kHoldAndEndFlag, guarded_}));
  ASSERT_EQ(holder.Wait(), 0);
  FileLock lock;
  EXPECT_TRUE(lock.Lock(guarded_, kLongWaitMs));
}

// Within one process the lock still excludes (from another thread), is free
// again after Unlock, and locks on other files are independent.
TEST_F(FileLockTest, ExcludesOtherHoldersInTheProcessOfTheSameFileOnly) {
  FileLock first;
  ASSERT_TRUE(first.Lock(guarded_, kShortWaitMs));
  bool same_file = true, other_file = false, after_unlock = false;
  std::thread([&] {
    FileLock second, other;
    same_file = second.Lock(guarded_, kShortWaitMs);
    other_file = other.Lock(folder_.Child("other.dat"), kShortWaitMs);
  }).join();
  EXPECT_FALSE(same_file);
  EXPECT_TRUE(other_file);
  first.Unlock();
  EXPECT_FALSE(first.held());
  std::thread([&] {
    FileLock second;
    after_unlock = second.Lock(guarded_, kShortWaitMs);
  }).join();
  EXPECT_TRUE(after_unlock);
}

#ifndef _WIN32
// The lock file is never opened through a link planted at its name, nor is
// anything but a regular file used.
TEST_F(FileLockTest, NameHeldByALinkOrAFolderIsNotUsed) {
  const std::string target = folder_.Child("target");
  ASSERT_EQ(::symlink(target.c_str(), (guarded_ + ".lock").c_str()), 0);
  FileLock lock;
  EXPECT_FALSE(lock.Lock(guarded_, kShortWaitMs));
  EXPECT_FALSE(Exists(target));

  const std::string other = folder_.Child("other.dat");
  folder_.MakeFolder("other.dat.lock");
  EXPECT_FALSE(lock.Lock(other, kShortWaitMs));
}
#endif

}  // namespace
}  // namespace qx::port

// A copy of this program started with a part's flag plays it and exits;
// otherwise the tests run.
int main(int argc, char** argv) {
  using namespace qx::port;
  if (argc == 5 && std::string(argv[1]) == kHoldFlag) {
    FileLock lock;
    if (!lock.Lock(argv[2], kLongWaitMs)) return 1;
    File marker;
    if (!marker.Open(argv[3], Access::kWrite, kShareAll, Disposition::kCreateAlways)) return 2;
    marker.Close();
    return AwaitFile(argv[4]) ? 0 : 3;
  }
  if (argc == 3 && std::string(argv[1]) == kHoldAndEndFlag) {
    static FileLock lock;  // never unlocked: the process ends holding it
    if (!lock.Lock(argv[2], kLongWaitMs)) return 1;
    std::_Exit(0);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
