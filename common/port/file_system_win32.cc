// Win32 side of the file system port: the wide file functions (paths UTF-8
// here, in the long form where they need it), real share modes. On the
// Windows 95 family the ANSI functions take each path's exact ANSI form.
#include "common/port/file_system.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "common/port/text.h"
#include "common/port/wide_win32.h"

namespace qx::port {
namespace {

// Executable paths longer than this are treated as unavailable.
constexpr DWORD kModulePathCapacity = 4096;

// While true, SetTimes never passes a creation time, so the file keeps the one it has;
// SimulateCreationTimeNotKept sets it. Atomic so one thread can set it while another calls
// SetTimes.
std::atomic<bool> g_creation_not_kept{false};

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// kQuery asks for neither read nor write rights; a value outside the enum also yields 0.
DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::kQuery: return 0;
    case Access::kRead: return GENERIC_READ;
    case Access::kWrite: return GENERIC_WRITE;
    case Access::kReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

// Each port share bit maps to its Win32 flag and other bits are ignored; 0 gives this handle sole
// use of the file while it is open.
DWORD ShareMode(uint32_t share) {
  DWORD mode = 0;
  if (share & kShareRead) mode |= FILE_SHARE_READ;
  if (share & kShareWrite) mode |= FILE_SHARE_WRITE;
  if (share & kShareDelete) mode |= FILE_SHARE_DELETE;
  return mode;
}

// A value outside the enum falls back to OPEN_EXISTING, the choice that never creates a file.
DWORD CreationDisposition(Disposition disposition) {
  switch (disposition) {
    case Disposition::kOpenExisting: return OPEN_EXISTING;
    case Disposition::kOpenAlways: return OPEN_ALWAYS;
    case Disposition::kCreateAlways: return CREATE_ALWAYS;
    case Disposition::kCreateNew: return CREATE_NEW;
  }
  return OPEN_EXISTING;
}

// Joins the two 32-bit halves: high 1 and low 5 give 0x100000005.
uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The ANSI form of a path for the 95 family; a path without one cannot
// name a file there.
bool AnsiPath(const std::string& path, std::string* out) {
  // Setting ERROR_FILE_NOT_FOUND on failure lets callers that read GetLastError, such as
  // File::Open, report kNotFound.
  if (Utf8ToAnsi(path, out)) return true;
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// INVALID_FILE_ATTRIBUTES both when the lookup fails and when the path has no ANSI form.
DWORD AttributesOf(const std::string& path) {
  if (WideCallsWork()) return ::GetFileAttributesW(WidePath(path).c_str());
  std::string ansi;
  return AnsiPath(path, &ansi) ? ::GetFileAttributesA(ansi.c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Inverse of FromFileTime: the low 32 bits go to dwLowDateTime, the rest to dwHighDateTime.
FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

}  // namespace

void SimulateCreationTimeNotKept(bool on) { g_creation_not_kept.store(on); }

// For callers that do not need the reason; the error is dropped.
bool File::Open(const std::string& path, Access access, uint32_t share, Disposition disposition) {
  OpenError error;
  return Open(path, access, share, disposition, &error);
}

bool File::Open(const std::string& path, Access access, uint32_t share, Disposition disposition,
                OpenError* error) {
  // Closing first means a failed open leaves the object closed, not still on the old file.
  Close();
  *error = OpenError::kNone;
  // Stays invalid when the path has no ANSI form; AnsiPath has then set ERROR_FILE_NOT_FOUND, so
  // the error below is kNotFound.
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string ansi;
  if (WideCallsWork()) {
    h = ::CreateFileW(WidePath(path).c_str(), DesiredAccess(access), ShareMode(share), nullptr,
                      CreationDisposition(disposition), FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (AnsiPath(path, &ansi)) {
    h = ::CreateFileA(ansi.c_str(), DesiredAccess(access), ShareMode(share), nullptr,
                      CreationDisposition(disposition), FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    // Read at once, before AttributesOf makes further calls that can overwrite it.
    const DWORD code = ::GetLastError();
    *error = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? OpenError::kNotFound
                                                                            : OpenError::kOther;
    // A folder cannot be opened as a file and says "access denied".
    const DWORD attributes = code == ERROR_ACCESS_DENIED ? AttributesOf(path) : INVALID_FILE_ATTRIBUTES;
    // Opening an existing folder fails with ERROR_ACCESS_DENIED; its attributes show
    // FILE_ATTRIBUTE_DIRECTORY, so the error becomes kNotRegular, while a denied plain file stays
    // kOther.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = OpenError::kNotRegular;
    }
    return false;
  }
  // Names such as "CON" or "\\.\pipe\x" open devices and pipes, whose
  // reads can wait for ever: only disk files are kept.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    *error = OpenError::kNotRegular;
    return false;
  }
  // The HANDLE is kept as an integer; Handle() converts it back for each call.
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

// Windows keeps the folders of a walk in place while they are open, so the
// path names the listed file; it is opened by path.
bool File::OpenInFolder(int /*folder_descriptor*/, const std::string& /*name*/, const std::string& path,
                        uint32_t share, OpenError* error) {
  // Always read-only and never creates; folder_descriptor and name are not used here.
  return Open(path, Access::kRead, share, Disposition::kOpenExisting, error);
}

void File::Close() {
  // Resetting to kInvalid makes a second Close do nothing.
  if (handle_ != kInvalid) {
    ::CloseHandle(Handle(handle_));
    handle_ = kInvalid;
  }
}

int64_t File::Read(void* buffer, size_t n) {
  if (!is_open()) return -1;
  // ReadFile takes a 32-bit count; callers read in blocks far below that.
  const DWORD want = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(n);
  DWORD got = 0;
  // Returns the bytes read, 0 at end of file, -1 when closed or on error; a request above
  // 0x7FFFFFFF returns at most that many, so callers loop.
  if (!::ReadFile(Handle(handle_), buffer, want, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* buffer, size_t n) {
  if (!is_open()) return false;
  const char* p = static_cast<const char*>(buffer);
  // WriteFile may write fewer bytes than asked, so this loops until all n are written; a call that
  // writes 0 ends it with false instead of spinning. 0x80000000 bytes go as 0x7FFFFFFF then 1.
  while (n > 0) {
    const DWORD want = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!::WriteFile(Handle(handle_), p, want, &put, nullptr) || put == 0) return false;
    p += put;
    n -= put;
  }
  return true;
}

bool File::SeekToEnd() {
  LARGE_INTEGER zero{};
  // Moves the file pointer to the end so later Writes append.
  return is_open() && ::SetFilePointerEx(Handle(handle_), zero, nullptr, FILE_END);
}

bool File::Sync() { return is_open() && ::FlushFileBuffers(Handle(handle_)) != 0; }

bool File::Truncate() {
  LARGE_INTEGER zero{};
  // SetEndOfFile cuts at the current pointer, so moving it to offset 0 first empties the file; the
  // pointer is left at 0.
  return is_open() && ::SetFilePointerEx(Handle(handle_), zero, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(Handle(handle_));
}

bool File::Size(uint64_t* size) const {
  LARGE_INTEGER value;
  if (!is_open() || !::GetFileSizeEx(Handle(handle_), &value)) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

// Same as Size here: the size is read from the handle now, not recorded at open.
bool File::SizeAtOpen(uint64_t* size) const { return Size(size); }

bool File::GetTimes(FileTimes* times) const {
  FILETIME creation, access, write;
  // Each value is the raw FILETIME count of 100-nanosecond intervals.
  if (!is_open() || !::GetFileTime(Handle(handle_), &creation, &access, &write)) return false;
  times->creation = FromFileTime(creation);
  times->last_access = FromFileTime(access);
  times->last_write = FromFileTime(write);
  return true;
}

bool File::SetTimes(const FileTimes& times) {
  if (!is_open()) return false;
  const FILETIME creation = ToFileTime(times.creation);
  const FILETIME access = ToFileTime(times.last_access);
  const FILETIME write = ToFileTime(times.last_write);
  // A zero field means leave it unchanged: SetFileTime skips a time passed as null.
  const bool set_creation = times.creation != 0 && !g_creation_not_kept.load();
  return ::SetFileTime(Handle(handle_), set_creation ? &creation : nullptr,
                       times.last_access != 0 ? &access : nullptr,
                       times.last_write != 0 ? &write : nullptr) != 0;
}

bool GetPathAttributes(const std::string& path, PathAttributes* attributes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // An empty path fails before any system call.
  if (path.empty()) return false;
  std::string ansi;
  const bool got = WideCallsWork()
                       ? ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0
                       : AnsiPath(path, &ansi) && ::GetFileAttributesExA(ansi.c_str(), GetFileExInfoStandard, &data);
  if (!got) return false;
  attributes->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Folders report size 0; files join the two 32-bit size halves.
  attributes->size = attributes->is_directory
                         ? 0
                         : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool DeletePath(const std::string& path) {
  if (WideCallsWork()) return ::DeleteFileW(WidePath(path).c_str()) != 0;
  std::string ansi;
  return AnsiPath(path, &ansi) && ::DeleteFileA(ansi.c_str()) != 0;
}

bool CreateFolder(const std::string& path) {
  bool made = false;
  if (WideCallsWork()) {
    made = ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
  } else {
    std::string ansi;
    made = AnsiPath(path, &ansi) && ::CreateDirectoryA(ansi.c_str(), nullptr) != 0;
  }
  PathAttributes attributes;
  // A folder that already exists counts as success, so repeated calls succeed; an existing file of
  // that name fails.
  return made || (GetPathAttributes(path, &attributes) && attributes.is_directory);
}

bool RenamePath(const std::string& from, const std::string& to) {
  if (WideCallsWork()) {
    // MOVEFILE_REPLACE_EXISTING overwrites a file already at the target.
    return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  std::string ansi_from;
  std::string ansi_to;
  return AnsiPath(from, &ansi_from) && AnsiPath(to, &ansi_to) &&
         ::MoveFileExA(ansi_from.c_str(), ansi_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool ShortPath(const std::string& path, size_t max_length, std::string* out) {
  // The bound keeps max_length + 1 within a DWORD for the buffer size.
  if (path.empty() || max_length >= 0x7FFFFFFFu) return false;
  if (!WideCallsWork()) {
    // The 95 family's names are ANSI already; its short form is ASCII.
    std::string ansi;
    if (!AnsiPath(path, &ansi)) return false;
    std::vector<char> buffer(max_length + 1);
    const DWORD n = ::GetShortPathNameA(ansi.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // On success n excludes the terminator; when the buffer is short it is the size needed with
    // it, so n > max_length rejects both. Max 10, buffer 11, a 12-character result: the call
    // returns 13 and this fails.
    if (n == 0 || n > max_length) return false;
    *out = AnsiToUtf8(std::string_view(buffer.data(), n));
    return true;
  }
  const std::wstring wide = WidePath(path);
  // Most short forms fit a small buffer: one call then (each call looks up
  // every folder of the path), a second only for a longer one.
  wchar_t small[MAX_PATH + 1];
  std::vector<wchar_t> buffer;
  wchar_t* out_chars = small;
  // On success n is the length without terminator, at most MAX_PATH; a larger n is the size the
  // result needs.
  DWORD n = ::GetShortPathNameW(wide.c_str(), small, static_cast<DWORD>(MAX_PATH + 1));
  if (n == 0) return false;
  if (n > MAX_PATH) {  // the size needed, terminator included
    // Refuses anything beyond 0x8000 characters instead of allocating for it.
    if (n > 0x8000) return false;
    buffer.resize(static_cast<size_t>(n) + 1);
    n = ::GetShortPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // The path may change between the calls; if its short form grew past the new buffer this fails
    // rather than retrying again.
    if (n == 0 || n >= buffer.size()) return false;
    out_chars = buffer.data();
  }
  // The result is measured in the caller's units: UTF-8 bytes.
  const std::string result = NarrowPath(std::wstring_view(out_chars, n));
  // A short form within max_length wide characters may still exceed it in UTF-8 bytes once
  // non-ASCII characters are converted.
  if (result.size() > max_length) return false;
  *out = result;
  return true;
}

bool ExecutablePath(std::string* out) {
  if (!WideCallsWork()) {
    std::vector<char> buffer(kModulePathCapacity);
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), kModulePathCapacity);
    // A truncated path fills the buffer and n equals the capacity, so n >= capacity rejects it.
    if (n == 0 || n >= kModulePathCapacity) return false;
    *out = AnsiToUtf8(std::string_view(buffer.data(), n));
    return true;
  }
  std::vector<wchar_t> buffer(kModulePathCapacity);
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), kModulePathCapacity);
  if (n == 0 || n >= kModulePathCapacity) return false;
  *out = NarrowPath(std::wstring_view(buffer.data(), n));
  return true;
}

bool TempFolder(std::string* out) {
  if (WideCallsWork()) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // n is the length without terminator, or the size needed when the buffer is short; above
    // MAX_PATH it did not fit.
    if (n == 0 || n > MAX_PATH) return false;
    *out = NarrowPath(std::wstring_view(buffer, n));
  } else {
    char buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof(buffer), buffer);
    if (n == 0 || n >= sizeof(buffer)) return false;
    *out = AnsiToUtf8(std::string_view(buffer, n));
  }
  // A trailing separator lets callers append a name directly; n == 0 was rejected above, so out is
  // not empty here.
  if (out->back() != kPathSeparator) *out += kPathSeparator;
  return true;
}

}  // namespace qx::port
