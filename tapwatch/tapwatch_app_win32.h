// tapwatch's start-up: switches, the single-instance guard, the exit-signal
// thread, the engine, and the detector window whose result is the exit code.
#pragma once

#include <windows.h>

#include <string>

#include "tapwatch/switches.h"

namespace qx::tapwatch {

constexpr char kInstanceMutex[] = "qxtw_mutex";
constexpr char kExitSignalFile[] = "qxsa.dat";
// Runs the program; the result is its exit code (the suspect count).
int RunTapwatch(HINSTANCE instance, const std::string& arguments);

}  // namespace qx::tapwatch
