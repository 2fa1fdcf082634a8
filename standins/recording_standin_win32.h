// The body shared by the stand-ins for outside programs that the suite
// starts and waits for ("QuellixCl.exe", "linkwatch.exe"):
// record how the program was started, then exit with a configured code.
#pragma once

namespace qx::standins {

// Appends the whole command line (as GetCommandLineW gives it, quotes
// included, written as UTF-8, so the log shows every character of a path
// as it was passed) and CR LF to the file log_name (ASCII) beside the
// program, then returns
// the DWORD value exit_code_value under
// HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix (0 when the value is missing
// or not a DWORD): the program's exit code.
int RunRecordingStandIn(const char* log_name, const char* exit_code_value);

}  // namespace qx::standins
