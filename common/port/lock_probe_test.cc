#include "common/port/lock_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/port/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "common/port/wide_win32.h"
#else
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qx::port {
namespace {

TEST(LockProbeTest, MissingFileIsAbsentAndALeftOverOneIsFree) {
  ScratchFolder scratch("lockprobe");
  EXPECT_EQ(ProbeLockFile(scratch.Child("parent.lock")), LockFileState::kAbsent);
  EXPECT_EQ(ProbeLockFile(scratch.Child("missing") + kPathSeparator + "lockfile"), LockFileState::kAbsent);
  std::ofstream(scratch.Child("parent.lock")) << "";
  EXPECT_EQ(ProbeLockFile(scratch.Child("parent.lock")), LockFileState::kFree);
}

#ifdef _WIN32

// A browser holds its lock file open without sharing.
TEST(LockProbeTest, FileOpenWithoutSharingIsHeldUntilClosed) {
  ScratchFolder scratch("lockprobe");
  const std::string path = scratch.Child("lockfile");
  HANDLE holder = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProbeLockFile(path), LockFileState::kHeld);
  CloseHandle(holder);
  EXPECT_EQ(ProbeLockFile(path), LockFileState::kFree);
  // Shared for reading: another program may look, so nothing holds it.
  holder = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProbeLockFile(path), LockFileState::kFree);
  CloseHandle(holder);
}

#else

// A process that ended: its number names no process now.
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(LockProbeTest, LinkIsHeldWhileTheProcessItNamesRuns) {
  ScratchFolder scratch("lockprobe");
  const std::string own = std::to_string(getpid());
  const std::string ended = std::to_string(EndedProcessId());
  struct Case {
    std::string target;
    LockFileState expected;
  };
  const Case cases[] = {
      {"myhost-" + own, LockFileState::kHeld},         // the Chromium form
      {"127.0.1.1:+" + own, LockFileState::kHeld},     // the Firefox form
      {"myhost-" + ended, LockFileState::kFree},
      {"127.0.1.1:+" + ended, LockFileState::kFree},
      {"myhost", LockFileState::kHeld},                // no number: cannot be told
      {"myhost-12x", LockFileState::kHeld},
      {"myhost-", LockFileState::kHeld},               // nothing after the dash
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string link = scratch.Child("lock" + std::to_string(n++));
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    EXPECT_EQ(ProbeLockFile(link), c.expected) << c.target;
  }
}

// Another process's advisory lock on a regular file holds it; ours does not
// count as another's, so the lock is taken by a child.
TEST(LockProbeTest, RegularFileIsHeldWhileAnotherProcessLocksIt) {
  ScratchFolder scratch("lockprobe");
  const std::string path = scratch.Child(".parentlock");
  std::ofstream(path) << "";
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(to_parent[1], &byte, 1);
    (void)!read(to_child[0], &byte, 1);  // hold until told
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(to_parent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(ProbeLockFile(path), LockFileState::kHeld);
  const char go = 'x';
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(ProbeLockFile(path), LockFileState::kFree);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

#endif

}  // namespace
}  // namespace qx::port
