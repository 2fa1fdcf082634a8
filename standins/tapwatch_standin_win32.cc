// tapwatch.exe stand-in, until the keylogger detector exists: records how the
// memory scanner starts it ("tapwatch.log" beside itself) and exits with the
// DWORD setting "TapwatchStandInExitCode" (README.md). With "/QUICKCHECK"
// the real program's exit code is the number of unknown keyboard monitors.
#include <windows.h>

#include "standins/recording_standin_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return qx::standins::RunRecordingStandIn("tapwatch.log", "TapwatchStandInExitCode");
}
