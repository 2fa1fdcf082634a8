// Natively a lock file in the temporary folder stands in for the named
// mutex: an exclusive flock held while the guard lives.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/port/file_system.h"
#include "desktop/single_instance.h"

namespace qx::desktop {

InstanceState SingleInstanceGuard::Acquire(const std::string& mutex_name) {
  std::string temp;
  if (!port::TempFolder(&temp)) return InstanceState::kFailed;
  const std::string path = temp + "qx-instance-" + mutex_name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceState::kFailed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return InstanceState::kAlreadyRunning;
  }
  handle_ = static_cast<intptr_t>(fd) + 1;
  return InstanceState::kFirst;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (handle_ != 0) ::close(static_cast<int>(handle_ - 1));
}

}  // namespace qx::desktop
