// POSIX side of the ZIP reader's file access: file descriptors, no share modes.
#include "common/zip/zip_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/zip/zip_read_buffer.h"
#include "common/zip/zip_temp_file.h"
#include "ioapi.h"

namespace qx::zip_internal {
namespace {

// An open archive: positioned reads through a read buffer, so the file
// offset of the descriptor is never used. A borrowed descriptor (a scratch
// file's) stays open when the archive is closed.
class Stream final : public ReadSource {
 public:
  Stream(int fd, bool owned) : fd_(fd), owned_(owned), buffer_(this) {}
  ~Stream() override = default;

  int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? -1 : static_cast<int64_t>(got);
    }
  }
  bool Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  // Closes the descriptor when it is ours; false when that fails.
  bool Release() { return !owned_ || ::close(fd_) == 0; }
  ReadBuffer& buffer() { return buffer_; }

 private:
  int fd_;
  bool owned_;
  ReadBuffer buffer_;
};

// Only regular files are archives. Opening without blocking first keeps a
// FIFO or device that happens to carry an archive's name from hanging us.
voidpf ZCALLBACK OpenFile(voidpf, const void* filename, int mode) {
  if (filename == nullptr) return nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* stream = new (std::nothrow) Stream(fd, true);
  if (stream == nullptr) ::close(fd);
  return stream;
}

voidpf ZCALLBACK OpenHandle(voidpf, const void* handle, int mode) {
  if (handle == nullptr) return nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const intptr_t fd = *static_cast<const intptr_t*>(handle);
  if (fd < 0) return nullptr;
  return new (std::nothrow) Stream(static_cast<int>(fd), false);
}

uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void* buf, uLong size) {
  // minizip never asks for more than 32 bits at once; larger requests are
  // served in part, as a short read.
  const uint32_t n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  return static_cast<Stream*>(stream)->buffer().Read(buf, n);
}

// Archives are opened for reading only; the table needs the entry.
uLong ZCALLBACK WriteFile(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->buffer().Tell(); }

long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ReadBuffer::Origin from;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: from = ReadBuffer::Origin::kSet; break;
    case ZLIB_FILEFUNC_SEEK_CUR: from = ReadBuffer::Origin::kCurrent; break;
    case ZLIB_FILEFUNC_SEEK_END: from = ReadBuffer::Origin::kEnd; break;
    default: return -1;
  }
  return static_cast<Stream*>(stream)->buffer().Seek(offset, from) ? 0 : -1;
}

int ZCALLBACK CloseFile(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  const bool ok = s->Release();
  delete s;
  return ok ? 0 : -1;
}

int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->buffer().failed() ? 1 : 0; }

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

void FillHandleFunctions(zlib_filefunc64_def* functions) {
  FillReadFunctions(OpenMode::kNormal, functions);
  functions->zopen64_file = OpenHandle;
}

const uint8_t* StreamView(void* stream, uint64_t offset, uint64_t n) {
  return static_cast<Stream*>(stream)->buffer().View(offset, n);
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

namespace qx {

ZipTempFile::CreateResult ZipTempFile::Create(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? CreateResult::kNameTaken : CreateResult::kFailed;
  // From here on the file lives only as long as the descriptor: whatever
  // happens to this process, nothing is left in the folder.
  if (::unlink(path.c_str()) != 0) {
    // Keep no file we cannot make vanish; the unlink is tried once more so
    // an error that passes does not leave it behind.
    ::close(fd);
    ::unlink(path.c_str());
    return CreateResult::kFailed;
  }
  handle_ = fd;
  size_ = 0;
  return CreateResult::kCreated;
}

bool ZipTempFile::Append(const uint8_t* data, size_t n) {
  if (handle_ == kInvalid) return false;
  while (n > 0) {
    const ssize_t w = ::pwrite(static_cast<int>(handle_), data, n, static_cast<off_t>(size_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
    size_ += static_cast<uint64_t>(w);
  }
  return true;
}

void ZipTempFile::Close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
  size_ = 0;
}

}  // namespace qx
