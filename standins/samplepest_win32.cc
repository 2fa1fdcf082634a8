// samplepest.exe: a harmless program for the memory scanner's tests and the
// demo to find among the running processes. It does nothing but wait.
//
//   samplepest.exe [/event=NAME]         waits until the named event is set
//   samplepest.exe /stop [/event=NAME]   sets the event (ends every waiting
//                                        copy) and exits
//
// NAME defaults to kDefaultStopEvent. The event is manual-reset, so one
// /stop ends all copies waiting on it. Exit code 0 when stopped by the
// event, 1 when the event cannot be made, 2 for an unknown argument; killing
// the process is fine too (it holds nothing).
#include <windows.h>

#include "standins/stop_event_arguments_win32.h"

namespace {

constexpr char kDefaultStopEvent[] = "QuellixSamplePestStop";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  qx::standins::StopEventArguments arguments;
  if (!qx::standins::ParseStopEventArguments(kDefaultStopEvent, &arguments)) return 2;
  HANDLE event = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, arguments.event_name.c_str());
  if (!event) return 1;
  if (arguments.stop) {
    SetEvent(event);
  } else {
    WaitForSingleObject(event, INFINITE);
  }
  CloseHandle(event);
  return 0;
}
