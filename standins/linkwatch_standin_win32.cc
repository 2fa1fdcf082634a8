// linkwatch.exe stand-in for the suite's network monitor: records how the
// memory scanner starts it ("linkwatch.log" beside itself) and exits with the
// DWORD setting "LinkwatchStandInExitCode" (README.md). With "/QUICKCHECK"
// an exit code above 0 means unknown programs use the network.
#include <windows.h>

#include "standins/recording_standin_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return qx::standins::RunRecordingStandIn("linkwatch.log", "LinkwatchStandInExitCode");
}
