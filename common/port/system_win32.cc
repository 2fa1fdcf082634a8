// Win32 side of the clock, message and process port.
#include <windows.h>

#include <cstdlib>

#include "common/port/native_message.h"
#include "common/port/system.h"
#include "common/port/wide_win32.h"

namespace qx::port {
namespace {

UINT IconFlag(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return MB_ICONINFORMATION;
    case MessageIcon::kWarning: return MB_ICONWARNING;
    case MessageIcon::kError: return MB_ICONERROR;
    case MessageIcon::kQuestion: return MB_ICONQUESTION;
  }
  return 0;
}

}  // namespace

uint32_t TickCount() { return ::GetTickCount(); }

namespace internal {

void ShowNativeMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
  // The 95 family has this wide call too.
  ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | IconFlag(icon));
}

}  // namespace internal

bool TerminateCurrentProcess() {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, ::GetCurrentProcessId());
  if (process == nullptr) return false;
  ::TerminateProcess(process, 0);
  // Termination of the calling process does not return; if it somehow
  // failed, report the process as not terminable.
  ::CloseHandle(process);
  return false;
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  // _putenv_s updates the C runtime's copy and the process environment
  // block; an empty value removes the variable.
  if (WideCallsWork()) return ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str()) == 0;
  return ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

std::string EnvironmentValue(const std::string& name) {
  if (WideCallsWork()) {
    const std::wstring wide_name = Widen(name);
    const DWORD need = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (need == 0) return "";
    std::wstring value(need, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), &value[0], need);
    if (n == 0 || n >= need) return "";
    value.resize(n);
    return Narrow(value);
  }
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace qx::port
