// crumbwatch.exe: the spyware-cookie cleaner, a windowless program.
#include <windows.h>

#include "crumbwatch/crumbwatch_app_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
  try {
    return qx::crumbwatch::RunCrumbwatch(instance);
  } catch (...) {
    return 0;
  }
}
