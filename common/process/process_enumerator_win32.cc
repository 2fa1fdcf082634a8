// Windows back ends of the process lister: PSAPI and Tool Help.
#include "common/process/process_enumerator_win32.h"

#include <cstring>

namespace qx {
namespace {

// Room for this many process ids in one PSAPI enumeration.
constexpr DWORD kMaxProcessIds = 2048;
// Characters asked for per PSAPI name query; one of them is the terminator.
constexpr DWORD kPsapiNameChars = 128;
// Module handles fetched per PSAPI listing (0x4000 bytes of 32-bit handles).
constexpr DWORD kMaxModules = 4096;
// Characters kept per module path or name, the terminator among them.
constexpr DWORD kModuleNameChars = 260;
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

// Copies text into a fixed field, cutting it to fit.
void CopyField(const char* text, char* field, size_t field_size) {
  size_t n = std::strlen(text);
  if (n >= field_size) n = field_size - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

const char* AfterLastBackslash(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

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
  b.psapi = LoadLibraryA("PSAPI.DLL");
  return b.psapi != nullptr && Resolve(b.psapi, "EnumProcesses", &b.enum_processes) &&
         Resolve(b.psapi, "EnumProcessModules", &b.enum_process_modules) &&
         Resolve(b.psapi, "GetModuleFileNameExA", &b.get_module_file_name_ex) &&
         Resolve(b.psapi, "GetModuleBaseNameA", &b.get_module_base_name);
}

bool ProcessEnumerator::BindToolHelp() {
  Bindings& b = *bindings_;
  b.kernel32 = LoadLibraryA("KERNEL32.DLL");
  return b.kernel32 != nullptr && Resolve(b.kernel32, "CreateToolhelp32Snapshot", &b.create_snapshot) &&
         Resolve(b.kernel32, "Process32First", &b.process_first) &&
         Resolve(b.kernel32, "Process32Next", &b.process_next) &&
         Resolve(b.kernel32, "Module32First", &b.module_first) && Resolve(b.kernel32, "Module32Next", &b.module_next);
}

bool ProcessEnumerator::ListWithPsapi() {
  if (!BindPsapi()) return false;
  const Bindings& b = *bindings_;
  DWORD ids[kMaxProcessIds];
  DWORD bytes = 0;
  // A refused enumeration leaves the list empty but is no failure.
  if (!b.enum_processes(ids, sizeof ids, &bytes)) return true;
  const DWORD count = bytes / sizeof(DWORD);
  for (DWORD i = 0; i < count && i < kMaxProcessIds; ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, ids[i]);
    if (process == nullptr) continue;  // the system's, or another user's
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (b.enum_process_modules(process, &module, sizeof module, &needed)) {
      ProcessRecord record;
      std::memset(&record, 0, sizeof record);
      // Asking for 128 characters keeps at most 127; older systems leave a
      // cut name unterminated, hence the explicit terminators.
      b.get_module_base_name(process, module, record.baseName, kPsapiNameChars);
      record.baseName[kPsapiNameChars - 1] = '\0';
      b.get_module_file_name_ex(process, module, record.path, kPsapiNameChars);
      record.path[kPsapiNameChars - 1] = '\0';
      record.processId = ids[i];
      processes_.push_back(record);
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
  ProcessEntry32A entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  bool ok = b.process_first(snapshot, &entry) != FALSE;
  for (bool more = ok; more; more = b.process_next(snapshot, &entry) != FALSE) {
    entry.szExeFile[MAX_PATH - 1] = '\0';
    ProcessRecord record;
    std::memset(&record, 0, sizeof record);
    CopyField(entry.szExeFile, record.path, sizeof record.path);
    CopyField(AfterLastBackslash(entry.szExeFile), record.baseName, sizeof record.baseName);
    record.processId = entry.th32ProcessID;
    processes_.push_back(record);
  }
  CloseHandle(snapshot);
  return ok;
}

bool ProcessEnumerator::ListModulesWithPsapi(uint32_t process_id) {
  if (!BindPsapi()) return false;
  const Bindings& b = *bindings_;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (process == nullptr) return false;
  const bool own = process_id == GetCurrentProcessId();
  // 0x4000 bytes of handles in the 32-bit build: at most 4096 modules.
  HMODULE handles[kMaxModules];
  DWORD bytes = 0;
  const bool ok = b.enum_process_modules(process, handles, sizeof handles, &bytes) != FALSE;
  if (ok) {
    const DWORD count = bytes / sizeof(HMODULE);
    for (DWORD i = 0; i < count && i < kMaxModules; ++i) {
      ModuleRecord record;
      std::memset(&record, 0, sizeof record);
      record.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handles[i]));
      // In our own process the path is the one the loader gives us.
      if (own) {
        GetModuleFileNameA(handles[i], record.path, kModuleNameChars);
      } else {
        b.get_module_file_name_ex(process, handles[i], record.path, kModuleNameChars);
      }
      record.path[kModuleNameChars - 1] = '\0';
      b.get_module_base_name(process, handles[i], record.baseName, kModuleNameChars);
      record.baseName[kModuleNameChars - 1] = '\0';
      modules_.push_back(record);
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
  ModuleEntry32A entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  const bool ok = b.module_first(snapshot, &entry) != FALSE;
  for (bool more = ok; more; more = b.module_next(snapshot, &entry) != FALSE) {
    entry.szExePath[MAX_PATH - 1] = '\0';
    entry.szModule[sizeof entry.szModule - 1] = '\0';
    ModuleRecord record;
    std::memset(&record, 0, sizeof record);
    record.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.hModule));
    CopyField(entry.szExePath, record.path, sizeof record.path);
    CopyField(entry.szExePath, record.path2, sizeof record.path2);
    CopyField(entry.szModule, record.baseName, sizeof record.baseName);
    modules_.push_back(record);
  }
  CloseHandle(snapshot);
  return ok;
}

bool ProcessEnumerator::ListWithProcFs() { return false; }
bool ProcessEnumerator::ListModulesWithProcFs(uint32_t) { return false; }

}  // namespace qx
