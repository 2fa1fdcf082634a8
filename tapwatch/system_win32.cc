#include "tapwatch/system_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "common/process/process_enumerator_win32.h"

extern "C" __declspec(dllimport) int32_t BMBinBin(const void* text, uint32_t text_length, const void* pattern,
                                                  uint32_t pattern_length);

namespace qx::tapwatch {
namespace {

class MappedFile : public ModuleBytes {
 public:
  ~MappedFile() override {
    if (view_ != nullptr) ::UnmapViewOfFile(view_);
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  bool Open(const std::string& path) {
    file_ = port::CreateFileUtf8(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file_, &size) || size.QuadPart <= 0 ||
        static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
      return false;
    }
    mapping_ = ::CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) return false;
    view_ = ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    if (view_ == nullptr) return false;
    size_ = static_cast<size_t>(size.QuadPart);
    return true;
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  size_t size() const override { return size_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  size_t size_ = 0;
};

// Module handles fetched per PSAPI listing (0x4000 bytes of 32-bit handles).
constexpr DWORD kMaxModules = 4096;
// The longest path the wide calls give, terminator included.
constexpr DWORD kMaxWidePath = 32768;

// The modules of this process, in the order the lister's back end gives
// them. The handles are kept whole (the shared module record cuts them to
// 32 bits), since each one is asked for its file name below.
std::vector<HMODULE> OwnModuleHandles() {
  std::vector<HMODULE> modules;
  ProcessEnumerator enumerator;
  const ProcessEnumerator::Bindings& b = enumerator.bindings();
  if (enumerator.back_end() == ProcessBackEnd::kPsapi && b.enum_process_modules != nullptr) {
    std::vector<HMODULE> handles(kMaxModules);
    DWORD bytes = 0;
    if (b.enum_process_modules(::GetCurrentProcess(), handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)),
                               &bytes)) {
      handles.resize(std::min<size_t>(bytes / sizeof(HMODULE), handles.size()));
      modules = std::move(handles);
    }
  } else if (enumerator.back_end() == ProcessBackEnd::kToolHelp && b.create_snapshot != nullptr) {
    HANDLE snapshot = b.create_snapshot(kSnapModules, ::GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) return modules;
    ModuleEntry32W entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    // Only the handle is taken from the entry: its path may be cut.
    for (bool more = b.module_first(snapshot, &entry) != FALSE; more;
         more = b.module_next(snapshot, &entry) != FALSE) {
      modules.push_back(entry.hModule);
    }
    ::CloseHandle(snapshot);
  }
  return modules;
}

// The full path of a module of this process as the loader has it, at any
// length. A name the UTF-8 form cannot carry back to the system (an
// unpaired surrogate) is given by its short form when that can; else the
// path stays as it is and simply will not open, so the module is no
// candidate.
bool ModulePath(HMODULE module, std::string* out) {
  if (!port::WideCallsWork()) {
    // The 95 family's module names are ANSI and short.
    char ansi[MAX_PATH + 1];
    const DWORD n = ::GetModuleFileNameA(module, ansi, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return false;
    *out = port::AnsiToUtf8(std::string_view(ansi, n));
    return true;
  }
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    if (n < buffer.size() - 1) {
      std::wstring path(buffer.data(), n);
      if (!port::WideNameRoundTrips(path)) {
        std::vector<wchar_t> short_form(kMaxWidePath);
        const DWORD m = ::GetShortPathNameW(path.c_str(), short_form.data(), kMaxWidePath);
        if (m > 0 && m < kMaxWidePath && port::WideNameRoundTrips(std::wstring_view(short_form.data(), m))) {
          path.assign(short_form.data(), m);
        }
      }
      *out = port::NarrowPath(path);
      return true;
    }
    // Cut to fit: ask again with more room.
    if (buffer.size() >= kMaxWidePath) return false;
    buffer.resize(std::min<size_t>(buffer.size() * 4, kMaxWidePath));
  }
}

// Reads until n bytes or the end; the count, or -1 on an error.
int64_t ReadFull(port::File* file, char* buffer, size_t n) {
  size_t have = 0;
  while (have < n) {
    const int64_t got = file->Read(buffer + have, n - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(have);
}

}  // namespace

std::vector<SnapshotEntry> TakeModuleSnapshot() {
  std::vector<SnapshotEntry> snapshot;
  for (HMODULE module : OwnModuleHandles()) {
    std::string path;
    if (!ModulePath(module, &path)) continue;  // unloaded meanwhile
    snapshot.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module)), std::move(path)});
  }
  return snapshot;
}

std::unique_ptr<ModuleBytes> MapModuleFile(const std::string& path) {
  auto file = std::make_unique<MappedFile>();
  if (!file->Open(path)) return nullptr;
  return file;
}

bool LibraryByteSearch::Contains(const uint8_t* data, size_t length, const uint8_t* pattern,
                                 size_t pattern_length) const {
  // The library takes 32-bit lengths; a module image never comes near that,
  // but a longer range is searched in overlapping pieces rather than cut.
  if (pattern_length == 0 || pattern_length > 0xFFFFFFFFu) return false;
  constexpr size_t kPiece = 0x40000000u;
  for (size_t at = 0; at < length;) {
    const size_t piece = length - at > kPiece ? kPiece : length - at;
    if (piece < pattern_length) return false;
    if (BMBinBin(data + at, static_cast<uint32_t>(piece), pattern, static_cast<uint32_t>(pattern_length)) != 0) {
      return true;
    }
    if (at + piece >= length) break;
    at += piece - (pattern_length - 1);
  }
  return false;
}

MonitorServices SystemMonitorServices(std::function<bool(const std::string& path)> known_safe) {
  static const LibraryByteSearch search;
  MonitorServices services;
  services.open = MapModuleFile;
  services.known_safe = std::move(known_safe);
  services.search = &search;
  return services;
}

void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges;
  std::memset(&privileges, 0, sizeof privileges);
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  ::CloseHandle(token);
}

bool SameFileContent(const std::string& a, const std::string& b) {
  port::File first, second;
  if (!first.Open(a, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting) ||
      !second.Open(b, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) {
    return false;
  }
  std::vector<char> x(8192), y(8192);
  for (;;) {
    const int64_t n = ReadFull(&first, x.data(), x.size());
    if (n < 0 || n != ReadFull(&second, y.data(), y.size())) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace qx::tapwatch
