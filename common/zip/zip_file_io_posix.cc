// POSIX side of the ZIP reader's file access: file descriptors, no share modes.
#include "common/zip/zip_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "ioapi.h"

namespace qx::zip_internal {
namespace {

struct Stream {
  int fd;
  bool failed;
};

// Only regular files are archives. Opening without blocking first keeps a
// FIFO or device that happens to carry an archive's name from hanging us.
voidpf ZCALLBACK OpenFile(voidpf, const void* filename, int mode) {
  if (filename == nullptr) return nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* stream = new (std::nothrow) Stream{fd, false};
  if (stream == nullptr) ::close(fd);
  return stream;
}

uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  auto* out = static_cast<char*>(buf);
  uLong done = 0;
  while (done < size) {
    const ssize_t n = ::read(s->fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s->failed = true;
    if (n <= 0) break;
    done += static_cast<uLong>(n);
  }
  return done;
}

uLong ZCALLBACK WriteFile(voidpf, voidpf stream, const void*, uLong) {
  static_cast<Stream*>(stream)->failed = true;
  return 0;
}

ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream) {
  const off_t pos = ::lseek(static_cast<Stream*>(stream)->fd, 0, SEEK_CUR);
  return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    default: return -1;
  }
  // Offsets beyond off_t come only from damaged headers.
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return ::lseek(static_cast<Stream*>(stream)->fd, static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

int ZCALLBACK CloseFile(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  const int rc = ::close(s->fd);
  delete s;
  return rc == 0 ? 0 : -1;
}

int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

}  // namespace

void FillReadFunctions(OpenMode, zlib_filefunc64_def* functions) {
  functions->zopen64_file = OpenFile;
  functions->zread_file = ReadFile;
  functions->zwrite_file = WriteFile;
  functions->ztell64_file = TellFile;
  functions->zseek64_file = SeekFile;
  functions->zclose_file = CloseFile;
  functions->zerror_file = TestError;
  functions->opaque = nullptr;
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool NewFile::Create(const std::string& path) {
  if (handle_ >= 0) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  path_ = path;
  return true;
}

bool NewFile::Write(const uint8_t* data, size_t n) {
  if (handle_ < 0) return false;
  while (n > 0) {
    const ssize_t w = ::write(static_cast<int>(handle_), data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool NewFile::Close() {
  if (handle_ < 0) return false;
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0) return false;
  path_.clear();  // complete: no longer ours to remove
  return true;
}

void NewFile::CloseAndRemove() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace qx::zip_internal
