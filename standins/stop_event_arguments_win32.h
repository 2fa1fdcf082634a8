// The command line the waiting sample programs share:
//   [/event=NAME] [/stop] [EXTRA=VALUE]     (option names in any case)
// NAME names the manual-reset event they wait on (or set, with /stop); a
// program may take one option of its own (EXTRA, given to the parser).
#pragma once

#include <windows.h>

#include <string>

namespace qx::standins {

struct StopEventArguments {
  std::string event_name;
  bool stop = false;
  std::string extra;  // the value of the program's own option; empty when not given
};

inline bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(n),
                                            prefix, static_cast<int>(n)) == CSTR_EQUAL;
}

// Parses the process's arguments; false for any other argument.
// extra_option ("/name=", or null for none) is the program's own option.
inline bool ParseStopEventArguments(const char* default_event, StopEventArguments* arguments,
                                    const char* extra_option = nullptr) {
  static constexpr char kEventOption[] = "/event=";
  static constexpr char kStopOption[] = "/stop";
  arguments->event_name = default_event;
  arguments->stop = false;
  arguments->extra.clear();
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    if (StartsWithNoCase(arg, kEventOption) && arg.size() > sizeof kEventOption - 1) {
      arguments->event_name = arg.substr(sizeof kEventOption - 1);
    } else if (StartsWithNoCase(arg, kStopOption) && arg.size() == sizeof kStopOption - 1) {
      arguments->stop = true;
    } else if (extra_option != nullptr && StartsWithNoCase(arg, extra_option) &&
               arg.size() > std::char_traits<char>::length(extra_option)) {
      arguments->extra = arg.substr(std::char_traits<char>::length(extra_option));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace qx::standins
