// Win32 side of the ZIP reader's file access: ANSI paths, explicit share modes.
#include "common/zip/zip_file_io.h"

#include <windows.h>

#include <new>

#include "ioapi.h"

namespace qx::zip_internal {
namespace {

struct Stream {
  HANDLE file;
  bool failed;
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
  auto* stream = new (std::nothrow) Stream{file, false};
  if (stream == nullptr) CloseHandle(file);
  return stream;
}

uLong ZCALLBACK ReadFromFile(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  DWORD read = 0;
  if (!::ReadFile(s->file, buf, size, &read, nullptr)) {
    s->failed = true;
    return 0;
  }
  return read;
}

uLong ZCALLBACK WriteToFile(voidpf, voidpf stream, const void*, uLong) {
  static_cast<Stream*>(stream)->failed = true;
  return 0;
}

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

ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream) {
  uint64_t position = 0;
  if (!MoveFilePointer(static_cast<Stream*>(stream)->file, 0, FILE_CURRENT, &position)) return static_cast<ZPOS64_T>(-1);
  return position;
}

long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  DWORD method;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: method = FILE_BEGIN; break;
    case ZLIB_FILEFUNC_SEEK_CUR: method = FILE_CURRENT; break;
    case ZLIB_FILEFUNC_SEEK_END: method = FILE_END; break;
    default: return -1;
  }
  // Offsets beyond a signed 64-bit position come only from damaged headers.
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return MoveFilePointer(static_cast<Stream*>(stream)->file, static_cast<int64_t>(offset), method, nullptr) ? 0 : -1;
}

int ZCALLBACK CloseFile(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  const BOOL ok = CloseHandle(s->file);
  delete s;
  return ok ? 0 : -1;
}

int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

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
