// Win32 side of the host's library loading.
#include <windows.h>

#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "host/module_loader.h"

namespace qx::host {
namespace {

constexpr DWORD kModulePathCapacity = 4096;

}  // namespace

std::string HostFolder() {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&HostFolder), &self)) {
    return "";
  }
  std::wstring wide(kModulePathCapacity, L'\0');
  const DWORD n = ::GetModuleFileNameW(self, &wide[0], kModulePathCapacity);
  if (n == 0 || n >= kModulePathCapacity) return "";
  wide.resize(n);
  const std::string path = port::NarrowPath(wide);
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return "";
  return path.substr(0, separator + 1);
}

void* LoadLibraryBesideHost(const std::string& file_name) {
  if (HMODULE loaded = ::GetModuleHandleA(file_name.c_str())) return loaded;
  const std::string folder = HostFolder();
  if (folder.empty()) return nullptr;
  // The altered search path lets the engine's own imports (this host among
  // them) be found in its folder.
  // (Folders and names are UTF-8; the 95 family loads by the exact ANSI form.)
  if (port::WideCallsWork()) {
    return ::LoadLibraryExW(port::Widen(folder + file_name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  std::string ansi;
  if (!port::Utf8ToAnsi(folder + file_name, &ansi)) return nullptr;
  return ::LoadLibraryExA(ansi.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace qx::host
