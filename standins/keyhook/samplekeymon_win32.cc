// samplekeymon.exe: a harmless sample keyboard monitor for the keylogger
// detector's tests. Through its own DLL (samplekeyhook.dll) it installs a
// global WH_KEYBOARD hook that only passes events on, then waits.
//
//   samplekeymon.exe [/event=NAME] [/hookdll=HEX]
//                                           install the hook, wait until the
//                                           named event is set, remove it
//   samplekeymon.exe /stop [/event=NAME]    set the event, ending every
//                                           waiting copy
//
// The hook DLL is samplekeyhook.dll beside the program, or the file whose
// path /hookdll= gives as the hexadecimal digits of its UTF-8 bytes (so a
// path in any script passes through any code page). A path too long for
// the system's record of a hook module (MAX_PATH characters) is loaded by
// its short (8.3) form, as any program that hooks from such a folder must.
//
// NAME defaults to kDefaultStopEvent; the event is manual-reset. Once the
// hook is installed the program sets the manual-reset event NAME + "Hooked",
// so a test knows when to look. Exit code 0 when stopped by the event, 1 when
// an event cannot be made, 2 for an unknown argument, 3 when the system
// refuses the hook (or the DLL cannot be loaded). Killing the process is fine too: the system removes the
// hook of a process that ends.
#include <windows.h>

#include <string>
#include <vector>

#include "standins/stop_event_arguments_win32.h"

namespace {

constexpr char kDefaultStopEvent[] = "QuellixSampleKeyMonStop";
constexpr char kHookedSuffix[] = "Hooked";
constexpr char kHookDllOption[] = "/hookdll=";
constexpr wchar_t kHookDllName[] = L"samplekeyhook.dll";

using InstallFn = int (*)(void);
using RemoveFn = void (*)(void);

// The hook DLL loaded, with its two exports.
struct HookLibrary {
  HMODULE module = nullptr;
  InstallFn install = nullptr;
  RemoveFn remove = nullptr;
};

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool LoadHookLibrary(const std::wstring& path, HookLibrary* library) {
  library->module = LoadLibraryW(path.c_str());
  if (library->module == nullptr) return false;
  library->install = Export<InstallFn>(library->module, "InstallSampleKeyboardHook");
  library->remove = Export<RemoveFn>(library->module, "RemoveSampleKeyboardHook");
  if (library->install != nullptr && library->remove != nullptr) return true;
  FreeLibrary(library->module);
  library->module = nullptr;
  return false;
}

// UTF-8 given as hexadecimal digits, as UTF-16; empty when malformed.
std::wstring FromHexUtf8(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0) return L"";
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return L"";
    bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  }
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return L"";
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

// samplekeyhook.dll beside this program.
std::wstring DefaultHookDll() {
  std::vector<wchar_t> self(32768);
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  std::wstring path(self.data(), n);
  return path.substr(0, path.find_last_of(L'\\') + 1) + kHookDllName;
}

// The form of the DLL's path to load it by: its short form when the path is
// too long for the system's record of a hook module, else the path itself.
std::wstring LoadablePath(const std::wstring& path) {
  if (path.size() < MAX_PATH) return path;
  std::wstring long_form = path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
  std::vector<wchar_t> short_form(32768);
  const DWORD n = GetShortPathNameW(long_form.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
  if (n == 0 || n >= short_form.size()) return long_form;
  std::wstring result(short_form.data(), n);
  if (result.compare(0, 4, L"\\\\?\\") == 0) result = result.substr(4);
  return result;
}

enum ExitCode { kStopped = 0, kNoEvent = 1, kBadArgument = 2, kHookRefused = 3 };

// Waits for `event`, handling any message sent to this thread meanwhile so
// that hook traffic never stalls on it.
void WaitPumpingMessages(HANDLE event) {
  while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

int Monitor(const std::string& event_name, const std::wstring& hook_dll, HANDLE stop) {
  HANDLE hooked = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, (event_name + kHookedSuffix).c_str());
  if (!hooked) return kNoEvent;
  HookLibrary library;
  if (!LoadHookLibrary(LoadablePath(hook_dll), &library) || !library.install()) {
    CloseHandle(hooked);
    return kHookRefused;
  }
  SetEvent(hooked);
  WaitPumpingMessages(stop);
  library.remove();
  ResetEvent(hooked);
  CloseHandle(hooked);
  return kStopped;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  qx::standins::StopEventArguments arguments;
  if (!qx::standins::ParseStopEventArguments(kDefaultStopEvent, &arguments, kHookDllOption)) return kBadArgument;
  const std::wstring hook_dll = arguments.extra.empty() ? DefaultHookDll() : FromHexUtf8(arguments.extra);
  if (hook_dll.empty()) return kBadArgument;
  HANDLE event = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, arguments.event_name.c_str());
  if (!event) return kNoEvent;
  int result = kStopped;
  if (arguments.stop) {
    SetEvent(event);
  } else {
    result = Monitor(arguments.event_name, hook_dll, event);
  }
  CloseHandle(event);
  return result;
}
