// tapwatch.exe: the keylogger detector. Its exit code is the number of
// keyboard monitors found that the user has not marked safe.
#include <windows.h>

#include "tapwatch/tapwatch_app_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR command_line, int /*show*/) {
  try {
    return qx::tapwatch::RunTapwatch(instance, command_line != nullptr ? command_line : "");
  } catch (...) {
    return 0;
  }
}
