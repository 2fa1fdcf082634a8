// qxmemcheck.exe: the memory scanner, a windowless tray program.
#include <windows.h>

#include <cstdlib>

#include "memcheck/memcheck_app_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
  try {
    return qx::memcheck::RunMemCheck(instance, __argc, __argv);
  } catch (...) {
    return 0;
  }
}
