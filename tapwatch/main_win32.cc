// tapwatch.exe: the keylogger detector. Its exit code is the number of
// keyboard monitors found that the user has not marked safe, or
// kDetectorFailedExitCode after an internal error (never 0, which would tell
// the memory scanner's quick check that no monitor runs).
#include <windows.h>

#include "desktop/detector_exit_code.h"
#include "tapwatch/tapwatch_app_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR command_line, int /*show*/) {
  UINT code = 0;
  try {
    code = static_cast<UINT>(qx::tapwatch::RunTapwatch(instance, command_line != nullptr ? command_line : ""));
  } catch (...) {
    code = qx::desktop::kDetectorFailedExitCode;
  }
  // Folder-scan workers may still be running: ending the process here stops
  // them before anything is torn down, where returning would first run the
  // program's exit handlers beside them.
  ::ExitProcess(code);
}
