// Windows back ends of the process lister: PSAPI and Tool Help.
#include "common/process/process_enumerator_win32.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/port/wide_win32.h"

namespace qx {
namespace {

// Room for this many process ids in one PSAPI enumeration.
constexpr DWORD kMaxProcessIds = 2048;
// Module handles fetched per PSAPI listing (0x4000 bytes of 32-bit handles).
constexpr DWORD kMaxModules = 4096;
// Characters first asked for per name; the buffer doubles while a name fills it.
constexpr DWORD kFirstNameChars = 260;
// The version record's size field, as the Windows 95 family expects it.
constexpr DWORD kVersionInfoSize = 148;
static_assert(sizeof(OSVERSIONINFOA) == kVersionInfoSize, "OSVERSIONINFOA layout");

// Resolves `name` into `*fn`; false when it is missing. The detour through a
// plain function pointer type keeps the conversion from FARPROC explicit.
template <typename Fn>
bool Resolve(HMODULE library, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
  return *fn != nullptr;
}

// A name read by `read(buffer, chars)` (which returns the characters copied,
// 0 on failure, and the buffer's size or more when the name was cut), in a
// buffer that doubles until the name fits. Empty on failure.
template <typename Read>
std::string ReadWholeName(Read read) {
  for (DWORD chars = kFirstNameChars; chars <= kMaxWidePathChars; chars *= 2) {
    std::wstring buffer(chars, L'\0');
    const DWORD n = read(&buffer[0], chars);
    if (n == 0) return std::string();
    if (n < chars - 1) return port::NarrowPath(std::wstring_view(buffer.data(), n));
    // n == chars - 1 may be a name cut to fit: try again with more room.
  }
  return std::string();
}

// A Tool Help text (fixed field, maybe unterminated) as UTF-8; empty when it
// fills the field (it may have been cut).
template <size_t N>
std::string WholeField(const WCHAR (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != L'\0') ++n;
  if (n >= N - 1) return std::string();
  return port::NarrowPath(std::wstring_view(field, n));
}

void BindFullImageName(ProcessEnumerator::Bindings& b) {
  if (b.query_full_image_name != nullptr) return;
  HMODULE kernel32 = GetModuleHandleW(L"KERNEL32.DLL");
  if (kernel32 != nullptr) Resolve(kernel32, "QueryFullProcessImageNameW", &b.query_full_image_name);
}

}  // namespace

std::string ModuleFileName(const ProcessEnumerator::Bindings& b, HANDLE process, HMODULE module) {
  if (b.get_module_file_name_ex == nullptr) return std::string();
  return ReadWholeName(
      [&](wchar_t* buffer, DWORD chars) { return b.get_module_file_name_ex(process, module, buffer, chars); });
}

std::string FullProcessImageName(const ProcessEnumerator::Bindings& b, HANDLE process) {
  if (b.query_full_image_name == nullptr) return std::string();
  return ReadWholeName([&](wchar_t* buffer, DWORD chars) -> DWORD {
    DWORD size = chars;
    if (!b.query_full_image_name(process, 0, buffer, &size)) {
      // Too small a buffer fails; report it as filled so that it grows.
      return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? chars - 1 : 0;
    }
    return size;
  });
}

std::string ModuleBaseName(const ProcessEnumerator::Bindings& b, HANDLE process, HMODULE module) {
  if (b.get_module_base_name == nullptr) return std::string();
  return ReadWholeName(
      [&](wchar_t* buffer, DWORD chars) { return b.get_module_base_name(process, module, buffer, chars); });
}

std::string AfterLastBackslash(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ProcessBackEnd ProcessEnumerator::NativeBackEnd() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = kVersionInfoSize;
  if (!GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return ProcessBackEnd::kToolHelp;
  return ProcessBackEnd::kPsapi;
}

ProcessEnumerator::ProcessEnumerator() : ProcessEnumerator(NativeBackEnd()) {}

ProcessEnumerator::ProcessEnumerator(ProcessBackEnd back_end)
    : back_end_(back_end), bindings_(std::make_unique<Bindings>()) {
  if (back_end_ == ProcessBackEnd::kPsapi) BindPsapi();
  if (back_end_ == ProcessBackEnd::kToolHelp) BindToolHelp();
}

ProcessEnumerator::~ProcessEnumerator() = default;

bool ProcessEnumerator::BindPsapi() {
  Bindings& b = *bindings_;
  BindFullImageName(b);
  b.psapi = LoadLibraryW(L"PSAPI.DLL");
  return b.psapi != nullptr && Resolve(b.psapi, "EnumProcesses", &b.enum_processes) &&
         Resolve(b.psapi, "EnumProcessModules", &b.enum_process_modules) &&
         Resolve(b.psapi, "GetModuleFileNameExW", &b.get_module_file_name_ex) &&
         Resolve(b.psapi, "GetModuleBaseNameW", &b.get_module_base_name);
}

bool ProcessEnumerator::BindToolHelp() {
  Bindings& b = *bindings_;
  BindFullImageName(b);
  b.kernel32 = LoadLibraryW(L"KERNEL32.DLL");
  return b.kernel32 != nullptr && Resolve(b.kernel32, "CreateToolhelp32Snapshot", &b.create_snapshot) &&
         Resolve(b.kernel32, "Process32FirstW", &b.process_first) &&
         Resolve(b.kernel32, "Process32NextW", &b.process_next) &&
         Resolve(b.kernel32, "Module32FirstW", &b.module_first) && Resolve(b.kernel32, "Module32NextW", &b.module_next);
}

bool ProcessEnumerator::ListWithPsapi() {
  if (!BindPsapi()) return false;
  const Bindings& b = *bindings_;
  std::vector<DWORD> ids(kMaxProcessIds);
  DWORD bytes = 0;
  // A refused enumeration leaves the list empty but is no failure.
  if (!b.enum_processes(ids.data(), kMaxProcessIds * sizeof(DWORD), &bytes)) return true;
  const DWORD count = bytes / sizeof(DWORD);
  for (DWORD i = 0; i < count && i < kMaxProcessIds; ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, ids[i]);
    if (process == nullptr) continue;  // the system's, or another user's
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (b.enum_process_modules(process, &module, sizeof module, &needed)) {
      ProcessRecord record;
      record.path = FullProcessImageName(b, process);
      if (record.path.empty()) record.path = ModuleFileName(b, process, module);
      record.baseName = record.path.empty() ? ModuleBaseName(b, process, module) : AfterLastBackslash(record.path);
      record.processId = ids[i];
      processes_.push_back(std::move(record));
    }
    CloseHandle(process);
  }
  return true;
}

bool ProcessEnumerator::ListWithToolHelp() {
  if (!BindToolHelp()) return false;
  const Bindings& b = *bindings_;
  HANDLE snapshot = b.create_snapshot(kSnapProcesses, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  ProcessEntry32W entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  bool ok = b.process_first(snapshot, &entry) != FALSE;
  for (bool more = ok; more; more = b.process_next(snapshot, &entry) != FALSE) {
    ProcessRecord record;
    // The listing's text is the whole path on the 95 family, the file name
    // on the NT family; a field it fills may be cut, so the open process is
    // asked for the whole path where the system can tell it.
    const std::string listed = WholeField(entry.szExeFile);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process != nullptr) {
      record.path = FullProcessImageName(b, process);
      CloseHandle(process);
    }
    if (record.path.empty() && listed.find('\\') != std::string::npos) record.path = listed;
    record.baseName = AfterLastBackslash(record.path.empty() ? listed : record.path);
    record.processId = entry.th32ProcessID;
    processes_.push_back(std::move(record));
  }
  CloseHandle(snapshot);
  return ok;
}

bool ProcessEnumerator::ListModulesWithPsapi(uint32_t process_id) {
  if (!BindPsapi()) return false;
  const Bindings& b = *bindings_;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (process == nullptr) return false;
  // 0x4000 bytes of handles in the 32-bit build: at most 4096 modules.
  std::vector<HMODULE> handles(kMaxModules);
  DWORD bytes = 0;
  const bool ok = b.enum_process_modules(process, handles.data(), kMaxModules * sizeof(HMODULE), &bytes) != FALSE;
  if (ok) {
    const DWORD count = bytes / sizeof(HMODULE);
    for (DWORD i = 0; i < count && i < kMaxModules; ++i) {
      ModuleRecord record;
      record.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handles[i]));
      record.path = ModuleFileName(b, process, handles[i]);
      record.baseName = record.path.empty() ? ModuleBaseName(b, process, handles[i]) : AfterLastBackslash(record.path);
      modules_.push_back(std::move(record));
    }
  }
  CloseHandle(process);
  return ok;
}

bool ProcessEnumerator::ListModulesWithToolHelp(uint32_t process_id) {
  if (!BindToolHelp()) return false;
  const Bindings& b = *bindings_;
  HANDLE snapshot = b.create_snapshot(kSnapModules, process_id);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  // The snapshot's path field holds MAX_PATH characters; a module whose path
  // fills it is asked for by its handle where that is possible (the own
  // process), and otherwise has no path rather than a cut one.
  const bool own = process_id == GetCurrentProcessId();
  ModuleEntry32W entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  const bool ok = b.module_first(snapshot, &entry) != FALSE;
  for (bool more = ok; more; more = b.module_next(snapshot, &entry) != FALSE) {
    ModuleRecord record;
    record.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.hModule));
    record.path = WholeField(entry.szExePath);
    if (record.path.empty() && own) {
      record.path = ReadWholeName(
          [&](wchar_t* buffer, DWORD chars) { return GetModuleFileNameW(entry.hModule, buffer, chars); });
    }
    record.baseName = record.path.empty() ? WholeField(entry.szModule) : AfterLastBackslash(record.path);
    modules_.push_back(std::move(record));
  }
  CloseHandle(snapshot);
  return ok;
}

bool ProcessEnumerator::ListWithProcFs() { return false; }
bool ProcessEnumerator::ListModulesWithProcFs(uint32_t) { return false; }

}  // namespace qx
