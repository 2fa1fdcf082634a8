// QuellixCl.exe stand-in: records how the suite starts its main program.
// It appends its whole command line to "QuellixCl.log" beside itself and
// exits with the DWORD setting "QuellixClExitCode" (README.md). It acts on no
// option: deleting, quarantining, logging and mailing are the real
// program's business.
#include <windows.h>

#include "standins/recording_standin_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return qx::standins::RunRecordingStandIn("QuellixCl.log", "QuellixClExitCode");
}
