// Win32 side of the ZIP reader's file access: ANSI paths, explicit share modes.
#include "common/zip/zip_file_io.h"

#include <windows.h>

#include <new>

#include "common/port/wide_win32.h"
#include "common/zip/zip_read_buffer.h"
#include "common/zip/zip_temp_file.h"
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

// Reads at offset by moving the file pointer first: the Windows 95 family
// has no positioned ReadFile for ordinary handles.
int64_t ReadAtPointer(HANDLE file, uint64_t offset, uint8_t* out, uint32_t n) {
  if (!MoveFilePointer(file, static_cast<int64_t>(offset), FILE_BEGIN, nullptr)) return -1;
  DWORD read = 0;
  if (!::ReadFile(file, out, n, &read, nullptr)) return -1;
  return read;
}

// Reads at offset with the offset in the request (the NT family), so no
// shared file pointer is involved; falls back to moving the pointer where
// the system refuses such requests.
int64_t ReadAtOffset(HANDLE file, uint64_t offset, uint8_t* out, uint32_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (::ReadFile(file, out, n, &read, &at)) return read;
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  if (error == ERROR_INVALID_PARAMETER) return ReadAtPointer(file, offset, out, n);
  return -1;
}

// An open archive: positioned reads through a read buffer. An archive
// opened by path is read through the file pointer (see ReadAtPointer); a
// borrowed handle (a scratch file's) is read with explicit offsets and stays
// open when the archive is closed.
class Stream final : public ReadSource {
 public:
  Stream(HANDLE file, bool owned) : file_(file), owned_(owned), buffer_(this) {}
  ~Stream() override = default;

  int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    return owned_ ? ReadAtPointer(file_, offset, out, n) : ReadAtOffset(file_, offset, out, n);
  }
  bool Size(uint64_t* size) override {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }

  // Closes the handle when it is ours; false when that fails.
  bool Release() { return !owned_ || CloseHandle(file_); }
  ReadBuffer& buffer() { return buffer_; }

 private:
  HANDLE file_;
  bool owned_;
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
  // Names are UTF-8, as everywhere inside.
  HANDLE file = port::CreateFileUtf8(static_cast<const char*>(filename), GENERIC_READ, share, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Only disk files are archives (not pipes, consoles or devices).
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  auto* stream = new (std::nothrow) Stream(file, true);
  if (stream == nullptr) CloseHandle(file);
  return stream;
}

voidpf ZCALLBACK OpenHandle(voidpf, const void* handle, int mode) {
  if (handle == nullptr) return nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  HANDLE file = reinterpret_cast<HANDLE>(*static_cast<const intptr_t*>(handle));
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  return new (std::nothrow) Stream(file, false);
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
  const bool ok = s->Release();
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

void FillHandleFunctions(zlib_filefunc64_def* functions) {
  FillReadFunctions(OpenMode::kNormal, functions);
  functions->zopen64_file = OpenHandle;
}

const uint8_t* StreamView(void* stream, uint64_t offset, uint64_t n) {
  return static_cast<Stream*>(stream)->buffer().View(offset, n);
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NewFile::Create(const std::string& path) {
  if (handle_ != -1) return false;
  HANDLE file = port::CreateFileUtf8(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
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
  if (!path_.empty()) port::DeleteFileUtf8(path_);
  path_.clear();
}

}  // namespace qx::zip_internal

namespace qx {

ZipTempFile::CreateResult ZipTempFile::Create(const std::string& path) {
  Close();
  // Delete-on-close: the system removes the file when the last handle goes,
  // also when the process is killed. Others may only delete it meanwhile.
  const DWORD flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE file = port::CreateFileUtf8(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, flags);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    // The Windows 95 family knows neither; the name is deleted at Close.
    file = port::CreateFileUtf8(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);
    if (file != INVALID_HANDLE_VALUE) delete_on_close_ = path;
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::kNameTaken
                                                                      : CreateResult::kFailed;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = 0;
  return CreateResult::kCreated;
}

bool ZipTempFile::Append(const uint8_t* data, size_t n) {
  if (handle_ == kInvalid) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Writes go to the end of what was written, wherever reads left the file
  // pointer.
  if (!zip_internal::MoveFilePointer(file, static_cast<int64_t>(size_), FILE_BEGIN, nullptr)) return false;
  while (n > 0) {
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
    size_ += written;
  }
  return true;
}

void ZipTempFile::Close() {
  if (handle_ != kInvalid) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kInvalid;
  size_ = 0;
  if (!delete_on_close_.empty()) port::DeleteFileUtf8(delete_on_close_);
  delete_on_close_.clear();
}

}  // namespace qx
