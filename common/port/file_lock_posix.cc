#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/port/file_lock.h"

namespace qx::port {
namespace {

constexpr char kLockSuffix[] = ".lock";
// Pause between attempts; holders keep the lock for a few file operations.
constexpr auto kRetryPause = std::chrono::milliseconds(2);

// The lock file, opened without following a link at its name and without
// waiting on whatever holds it; only a regular file is kept. Read-only when
// it exists but may not be written (flock needs no write access).
int OpenLockFile(const std::string& path) {
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), flags | O_RDWR | O_CREAT, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), flags | O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool FileLock::Lock(const std::string& path, uint32_t timeout_ms) {
  Unlock();
  if (path.empty()) return false;
  const int fd = OpenLockFile(path + kLockSuffix);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  ::close(fd);
  return false;
}

void FileLock::Unlock() {
  if (handle_ == kNone) return;
  // Closing the only descriptor of this open file releases the flock.
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace qx::port
