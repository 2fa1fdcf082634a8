// POSIX side of the file system port. Share modes have no effect here: POSIX
// has no mandatory locks, so every open succeeds as far as permissions allow.
// O_NONBLOCK stays set on the handles: only regular files are kept, on
// which it changes nothing.
#include "common/port/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace qx::port {
namespace {

// The creation time lives in this attribute as 8 little-endian bytes.
constexpr char kCreationAttribute[] = "user.qx.creation";

// Seconds from 1601-01-01 (FILETIME epoch) to 1970-01-01 (Unix epoch).
constexpr uint64_t kEpochDifferenceSeconds = 11644473600ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;  // 100-ns ticks

std::atomic<bool> g_creation_not_kept{false};

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

uint64_t ToFileTime(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return (static_cast<uint64_t>(ts.tv_sec) + kEpochDifferenceSeconds) * kTicksPerSecond +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// A FILETIME of 0 (or one before 1970) leaves the time unchanged.
struct timespec ToTimespec(uint64_t file_time) {
  struct timespec ts {};
  const uint64_t seconds = file_time / kTicksPerSecond;
  if (file_time == 0 || seconds < kEpochDifferenceSeconds) {
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  ts.tv_sec = static_cast<time_t>(seconds - kEpochDifferenceSeconds);
  ts.tv_nsec = static_cast<long>((file_time % kTicksPerSecond) * 100);
  return ts;
}

int OpenFlags(Access access, Disposition disposition) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::kQuery:
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  switch (disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kOpenAlways: flags |= O_CREAT; break;
    case Disposition::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  return flags;
}

OpenError ErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenError::kNotFound;
    case EISDIR:
    case ENXIO: return OpenError::kNotRegular;  // a folder; a FIFO without reader, a device without unit
    default: return OpenError::kOther;
  }
}

// The last component of path is a link (or a loop of links): resolves it
// with a handle that does not open what it names, and opens that same
// object again for real only when it is a regular file.
int OpenThroughLink(const std::string& path, int flags, OpenError* error) {
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0) {
    *error = ErrorOf(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(probe, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(probe);
    *error = OpenError::kNotRegular;
    return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(probe);
  int fd = ::open(self.c_str(), flags);
  // Without /proc the link is followed by name; the type is checked again on
  // the handle.
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags);
  if (fd < 0) *error = ErrorOf(errno);
  ::close(probe);
  return fd;
}

}  // namespace

void SimulateCreationTimeNotKept(bool on) { g_creation_not_kept.store(on); }

bool File::Open(const std::string& path, Access access, uint32_t share, Disposition disposition) {
  OpenError error;
  return Open(path, access, share, disposition, &error);
}

bool File::Open(const std::string& path, Access access, uint32_t /*share*/, Disposition disposition,
                OpenError* error) {
  Close();
  *error = OpenError::kNone;
  int fd;
  if (access == Access::kQuery && disposition == Disposition::kOpenExisting) {
    // A query handle needs no read permission, like a Windows handle opened
    // with no access rights; it opens nothing, so a link may be followed.
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) *error = ErrorOf(errno);
  } else {
    const int flags = OpenFlags(access, disposition) | O_NONBLOCK | O_NOCTTY;
    if (disposition == Disposition::kOpenExisting) {
      fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == ELOOP) {
        fd = OpenThroughLink(path, flags, error);
      } else if (fd < 0) {
        *error = ErrorOf(errno);
      }
    } else {
      fd = ::open(path.c_str(), disposition == Disposition::kCreateNew ? flags | O_NOFOLLOW : flags, 0666);
      if (fd < 0) *error = ErrorOf(errno);
    }
  }
  return Adopt(fd, error);
}

bool File::OpenInFolder(int folder_descriptor, const std::string& name, const std::string& path, uint32_t share,
                        OpenError* error) {
  const int dir = folder_descriptor;
  if (dir < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Open(path, Access::kRead, share, Disposition::kOpenExisting, error);
  }
  Close();
  *error = OpenError::kNone;
  const int flags = OpenFlags(Access::kRead, Disposition::kOpenExisting) | O_NONBLOCK | O_NOCTTY;
  const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) return Open(path, Access::kRead, share, Disposition::kOpenExisting, error);
  if (fd < 0) *error = ErrorOf(errno);
  return Adopt(fd, error);
}

bool File::Adopt(intptr_t handle, OpenError* error) {
  if (handle < 0) {
    if (*error == OpenError::kNone) *error = OpenError::kOther;
    return false;
  }
  const int fd = Descriptor(handle);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = OpenError::kNotRegular;
    return false;
  }
  handle_ = handle;
  size_at_open_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void File::Close() {
  if (handle_ != kInvalid) {
    ::close(Descriptor(handle_));
    handle_ = kInvalid;
  }
}

int64_t File::Read(void* buffer, size_t n) {
  if (!is_open()) return -1;
  for (;;) {
    const ssize_t got = ::read(Descriptor(handle_), buffer, n);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool File::Write(const void* buffer, size_t n) {
  if (!is_open()) return false;
  const char* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const ssize_t put = ::write(Descriptor(handle_), p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool File::SeekToEnd() {
  return is_open() && ::lseek(Descriptor(handle_), 0, SEEK_END) >= 0;
}

bool File::Sync() {
  if (!is_open()) return false;
  int rc;
  do {
    rc = ::fsync(Descriptor(handle_));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool File::Truncate() {
  return is_open() && ::ftruncate(Descriptor(handle_), 0) == 0 &&
         ::lseek(Descriptor(handle_), 0, SEEK_SET) == 0;
}

bool File::Size(uint64_t* size) const {
  struct stat st;
  if (!is_open() || ::fstat(Descriptor(handle_), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::SizeAtOpen(uint64_t* size) const {
  if (!is_open()) return false;
  *size = size_at_open_;
  return true;
}

bool File::GetTimes(FileTimes* times) const {
  struct stat st;
  if (!is_open() || ::fstat(Descriptor(handle_), &st) != 0) return false;
  times->last_access = ToFileTime(st.st_atim);
  times->last_write = ToFileTime(st.st_mtim);
  times->creation = 0;
  uint8_t raw[8];
  if (::fgetxattr(Descriptor(handle_), kCreationAttribute, raw, sizeof(raw)) == sizeof(raw)) {
    for (int i = 7; i >= 0; --i) times->creation = (times->creation << 8) | raw[i];
  }
  return true;
}

bool File::SetTimes(const FileTimes& times) {
  if (!is_open()) return false;
  const struct timespec both[2] = {ToTimespec(times.last_access), ToTimespec(times.last_write)};
  if (::futimens(Descriptor(handle_), both) != 0) return false;
  if (times.creation != 0 && !g_creation_not_kept.load()) {
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>(times.creation >> (8 * i));
    // A file system without user attributes cannot keep the creation time;
    // like Windows file systems that ignore it, that is not an error here.
    (void)::fsetxattr(Descriptor(handle_), kCreationAttribute, raw, sizeof(raw), 0);
  }
  return true;
}

bool GetPathAttributes(const std::string& path, PathAttributes* attributes) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  attributes->is_directory = S_ISDIR(st.st_mode);
  attributes->size = attributes->is_directory ? 0 : static_cast<uint64_t>(st.st_size);
  return true;
}

bool DeletePath(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ShortPath(const std::string& path, size_t max_length, std::string* out) {
  struct stat st;
  if (path.empty() || path.size() > max_length || ::stat(path.c_str(), &st) != 0) return false;
  *out = path;
  return true;
}

bool ExecutablePath(std::string* out) {
  // The path the program was started from, as Windows keeps it for a loaded
  // module: asked once (the engine asks at every folder of a scan), so a
  // rename of the running file does not change it.
  static const std::string path = [] {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() - 1) return std::string();
    return std::string(buffer.data(), static_cast<size_t>(n));
  }();
  if (path.empty()) return false;
  *out = path;
  return true;
}

bool TempFolder(std::string* out) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  *out = folder;
  return true;
}

}  // namespace qx::port
