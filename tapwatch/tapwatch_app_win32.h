// tapwatch's start-up: switches, the single-instance guard, the exit-signal
// thread, the engine, and the detector window whose result is the exit code.
#pragma once

#include <windows.h>

#include <string>

namespace qx::tapwatch {

constexpr char kInstanceMutex[] = "qxtw_mutex";
constexpr char kExitSignalFile[] = "qxsa.dat";
constexpr char kQuickSwitch[] = "/QUICKCHECK";
constexpr char kConditionalSwitch[] = "/CONDITIONALQUICKCHECK";

struct Switches {
  bool quick = false;
  bool conditional = false;
};
// The text after the program name, upper-cased and searched for the two
// switches as substrings. "/CONDITIONALQUICKCHECK" does not hold
// "/QUICKCHECK", so it sets the quick flag itself.
Switches ParseSwitches(const std::string& arguments);

// Runs the program; the result is its exit code (the suspect count).
int RunTapwatch(HINSTANCE instance, const std::string& arguments);

}  // namespace qx::tapwatch
