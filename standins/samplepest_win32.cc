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

#include <string>

namespace {

constexpr char kDefaultStopEvent[] = "QuellixSamplePestStop";
constexpr char kEventOption[] = "/event=";
constexpr char kStopOption[] = "/stop";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(n),
                                            prefix, static_cast<int>(n)) == CSTR_EQUAL;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::string event_name = kDefaultStopEvent;
  bool stop = false;
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    if (StartsWithNoCase(arg, kEventOption) && arg.size() > sizeof kEventOption - 1) {
      event_name = arg.substr(sizeof kEventOption - 1);
    } else if (StartsWithNoCase(arg, kStopOption) && arg.size() == sizeof kStopOption - 1) {
      stop = true;
    } else {
      return 2;
    }
  }
  HANDLE event = CreateEventA(nullptr, TRUE /* manual reset */, FALSE, event_name.c_str());
  if (!event) return 1;
  if (stop) {
    SetEvent(event);
  } else {
    WaitForSingleObject(event, INFINITE);
  }
  CloseHandle(event);
  return 0;
}
