// samplekeymon.exe: a harmless sample keyboard monitor for the keylogger
// detector's tests. Through its own DLL (samplekeyhook.dll) it installs a
// global WH_KEYBOARD hook that only passes events on, then waits.
//
//   samplekeymon.exe [/event=NAME]          install the hook, wait until the
//                                           named event is set, remove it
//   samplekeymon.exe /stop [/event=NAME]    set the event, ending every
//                                           waiting copy
//
// NAME defaults to kDefaultStopEvent; the event is manual-reset. Once the
// hook is installed the program sets the manual-reset event NAME + "Hooked",
// so a test knows when to look. Exit code 0 when stopped by the event, 1 when
// an event cannot be made, 2 for an unknown argument, 3 when the system
// refuses the hook. Killing the process is fine too: the system removes the
// hook of a process that ends.
#include <windows.h>

#include <string>

#include "standins/stop_event_arguments_win32.h"

extern "C" __declspec(dllimport) int InstallSampleKeyboardHook(void);
extern "C" __declspec(dllimport) void RemoveSampleKeyboardHook(void);

namespace {

constexpr char kDefaultStopEvent[] = "QuellixSampleKeyMonStop";
constexpr char kHookedSuffix[] = "Hooked";

enum ExitCode { kStopped = 0, kNoEvent = 1, kBadArgument = 2, kHookRefused = 3 };

// Waits for `event`, handling any message sent to this thread meanwhile so
// that hook traffic never stalls on it.
void WaitPumpingMessages(HANDLE event) {
  while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

int Monitor(const std::string& event_name, HANDLE stop) {
  HANDLE hooked = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, (event_name + kHookedSuffix).c_str());
  if (!hooked) return kNoEvent;
  if (!InstallSampleKeyboardHook()) {
    CloseHandle(hooked);
    return kHookRefused;
  }
  SetEvent(hooked);
  WaitPumpingMessages(stop);
  RemoveSampleKeyboardHook();
  ResetEvent(hooked);
  CloseHandle(hooked);
  return kStopped;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  qx::standins::StopEventArguments arguments;
  if (!qx::standins::ParseStopEventArguments(kDefaultStopEvent, &arguments)) return kBadArgument;
  HANDLE event = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, arguments.event_name.c_str());
  if (!event) return kNoEvent;
  int result = kStopped;
  if (arguments.stop) {
    SetEvent(event);
  } else {
    result = Monitor(arguments.event_name, event);
  }
  CloseHandle(event);
  return result;
}
