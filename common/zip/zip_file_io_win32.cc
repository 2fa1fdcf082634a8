// Win32 side of the ZIP reader's file access: ANSI paths, explicit share modes.
#include "common/zip/zip_file_io.h"

#include <windows.h>

#include <new>

#include "common/zip/zip_read_buffer.h"
#include "ioapi.h"

namespace qx::zip_internal {
namespace {

// SetFilePointer rather than SetFilePointerEx, which the Windows 95 family
// lacks. A low part of 0xFFFFFFFF is an error only when GetLastError says so.
bool MoveFilePointer(HANDLE file, int64_t distance, DWORD method, uint64_t* position) {
  LONG high = static_cast<LONG>(distance >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  if (position != nullptr) *position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return true;
}

// An open archive: positioned reads through a read buffer. Each read sets
// the file pointer itself (the Windows 95 family has no positioned ReadFile
// for ordinary handles).
class Stream final : public ReadSource {
 public:
  explicit Stream(HANDLE file) : file_(file), buffer_(this) {}
  ~Stream() override = default;

  int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (!MoveFilePointer(file_, static_cast<int64_t>(offset), FILE_BEGIN, nullptr)) return -1;
    DWORD read = 0;
    if (!::ReadFile(file_, out, n, &read, nullptr)) return -1;
    return read;
  }
  bool Size(uint64_t* size) override {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }

  HANDLE file() const { return file_; }
  ReadBuffer& buffer() { return buffer_; }

 private:
  HANDLE file_;
  ReadBuffer buffer_;
};

// The share modes of the two read opens, indexed by OpenMode; the table of
// file functions carries a pointer to one of them. FILE_SHARE_DELETE is left
// out on purpose: the Windows 95 family rejects it as an invalid parameter.
const DWORD kShareModes[] = {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};

voidpf ZCALLBACK OpenFile(voidpf opaque, const void* filename, int mode) {
  if (filename == nullptr) return nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const DWORD share = *static_cast<const DWORD*>(opaque);
  HANDLE file = CreateFileA(static_cast<const char*>(filename), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Only disk files are archives (not pipes, consoles or devices).
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  auto* stream = new (std::nothrow) Stream(file);
  if (stream == nullptr) CloseHandle(file);
  return stream;
}

uLong ZCALLBACK ReadFromFile(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<Stream*>(stream)->buffer().Read(buf, size);
}

// Archives are opened for reading only; the table needs the entry.
uLong ZCALLBACK WriteToFile(voidpf, voidpf, const void*, uLong) { return 0; }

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
  const BOOL ok = CloseHandle(s->file());
  delete s;
  return ok ? 0 : -1;
}

int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->buffer().failed() ? 1 : 0; }

}  // namespace

void FillReadFunctions(OpenMode mode, zlib_filefunc64_def* functions) {
  functions->zopen64_file = OpenFile;
  functions->zread_file = ReadFromFile;
  functions->zwrite_file = WriteToFile;
  functions->ztell64_file = TellFile;
  functions->zseek64_file = SeekFile;
  functions->zclose_file = CloseFile;
  functions->zerror_file = TestError;
  functions->opaque = const_cast<DWORD*>(&kShareModes[mode == OpenMode::kReadOnly ? 1 : 0]);
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NewFile::Create(const std::string& path) {
  if (handle_ != -1) return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  path_ = path;
  return true;
}

bool NewFile::Write(const uint8_t* data, size_t n) {
  if (handle_ == -1) return false;
  while (n > 0) {
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

bool NewFile::Close() {
  if (handle_ == -1) return false;
  const BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!ok) return false;
  path_.clear();  // complete: no longer ours to remove
  return true;
}

void NewFile::CloseAndRemove() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!path_.empty()) DeleteFileA(path_.c_str());
  path_.clear();
}

}  // namespace qx::zip_internal
