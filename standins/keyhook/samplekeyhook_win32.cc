// samplekeyhook.dll: the hook module of the harmless sample keyboard monitor
// (samplekeymon.exe). Its keyboard procedure looks at nothing and only passes
// each event on. Installed as a global WH_KEYBOARD hook, the system loads this
// DLL into every process that receives keyboard input, which is what the
// keylogger detector looks for.
//
// Exports (cdecl, plain names):
//   int InstallSampleKeyboardHook(void)  1 when the hook is installed (or
//                                        already was), 0 when the system refused
//   void RemoveSampleKeyboardHook(void)  removes it; harmless when not installed
// Both are meant for the one process that loads the DLL on purpose; the
// copies the system loads elsewhere only run the procedure.
#include <windows.h>

namespace {

HINSTANCE g_module = nullptr;
HHOOK g_hook = nullptr;

LRESULT CALLBACK KeyboardProc(int code, WPARAM wparam, LPARAM lparam) {
  // The hook handle is ignored by the NT family; elsewhere g_hook is only
  // set in the installing process, which is where the Windows 9x family
  // expects it to come from anyway.
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

}  // namespace

extern "C" __declspec(dllexport) int InstallSampleKeyboardHook(void) {
  if (g_hook == nullptr) g_hook = SetWindowsHookExA(WH_KEYBOARD, KeyboardProc, g_module, 0);
  return g_hook != nullptr ? 1 : 0;
}

extern "C" __declspec(dllexport) void RemoveSampleKeyboardHook(void) {
  if (g_hook != nullptr && UnhookWindowsHookEx(g_hook)) g_hook = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
