#include "common/port/lock_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qx::port {
namespace {

// Longest link target read; a lock link's target is a host name and a
// process number.
constexpr size_t kMaxLinkTarget = 1024;

// The process number at the end of a lock link's target ("host-1234",
// "127.0.1.1:+1234"); 0 when it ends otherwise.
pid_t TrailingProcessId(const std::string& target) {
  size_t start = target.size();
  while (start > 0 && target[start - 1] >= '0' && target[start - 1] <= '9') --start;
  if (start == target.size() || start == 0 || target.size() - start > 9) return 0;
  if (target[start - 1] != '-' && target[start - 1] != '+') return 0;
  return static_cast<pid_t>(std::atol(target.c_str() + start));
}

LockFileState ProbeLink(const std::string& path) {
  char buffer[kMaxLinkTarget];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0) return errno == ENOENT ? LockFileState::kAbsent : LockFileState::kHeld;
  if (static_cast<size_t>(length) >= sizeof buffer) return LockFileState::kHeld;
  const pid_t pid = TrailingProcessId(std::string(buffer, static_cast<size_t>(length)));
  if (pid <= 0) return LockFileState::kHeld;
  if (::kill(pid, 0) == 0 || errno == EPERM) return LockFileState::kHeld;
  return LockFileState::kFree;
}

LockFileState ProbeRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? LockFileState::kAbsent : LockFileState::kHeld;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;  // the whole file
  LockFileState state = LockFileState::kHeld;
  if (::fcntl(fd, F_GETLK, &query) == 0 && query.l_type == F_UNLCK) state = LockFileState::kFree;
  ::close(fd);
  return state;
}

}  // namespace

LockFileState ProbeLockFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? LockFileState::kAbsent : LockFileState::kHeld;
  }
  if (S_ISLNK(status.st_mode)) return ProbeLink(path);
  if (S_ISREG(status.st_mode)) return ProbeRegular(path);
  return LockFileState::kHeld;  // a folder or device in its place: cannot be told
}

}  // namespace qx::port
