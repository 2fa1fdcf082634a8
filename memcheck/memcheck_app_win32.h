// qxmemcheck's start-up and life: the command line into the settings, the
// single-instance guard, the tray thread, the engine, the exit-signal
// thread and the watch thread, in that order. The main thread then only
// waits for the watch thread.
#pragma once

#include <windows.h>

namespace qx::memcheck {

// Runs the program with the C run time's arguments; returns its exit code
// (0). Most ways out end the process from another thread instead (the tray
// window, the exit signal).
int RunMemCheck(HINSTANCE instance, int argc, const char* const* argv);

}  // namespace qx::memcheck
