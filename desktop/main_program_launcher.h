// Hands a pest's file to the suite's main program and waits until it ends,
// at most kMainProgramWaitLimitMs: a main program that hangs must not stop
// the caller (the memory scanner's watch loop, the detector's window) for
// good. The process start sits behind ProcessStarter so programs and tests
// can substitute it; the real one (Windows) creates the program suspended
// under one process-wide lock, resumes it, and waits outside the lock.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/main_program_command.h"
#include "desktop/mem_scanner_options.h"

namespace qx::desktop {

// How long the launcher waits for the main program: 10 minutes.
constexpr uint32_t kMainProgramWaitLimitMs = 10 * 60 * 1000;

enum class LaunchResult {
  kNotStarted,    // no program found, command line refused, or start failed
  kEnded,         // started and ended within the wait limit
  kStillRunning,  // started, still running at the wait limit: no longer waited for
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts program_path with command_line (the whole line, program path
  // first), the caller's environment and working folder, no inherited
  // handles, and waits up to wait_limit_ms for it to end; a program still
  // running then is left to run. Callable from any thread.
  virtual LaunchResult RunAndWait(const std::string& program_path, const std::string& command_line,
                                  uint32_t wait_limit_ms) = 0;
};

// The system's starter. Windows: CreateProcessW (the UTF-8 path and line as
// UTF-16, the line's text unchanged) suspended, resumed, waited for, handles
// closed; creation and resumption are serialised by one lock.
// Elsewhere the main program cannot be started: RunAndWait returns false.
ProcessStarter& SystemProcessStarter();

// Finds the main program, builds its command line and runs it:
//   folder: ReadCLLocation; when that fails or is empty, ReadLocation; when
//   that fails or is empty too, the program's own folder (the value the
//   repair has just written), never the current folder;
//   program path: folder + "QuellixCl.exe";
//   command line: BuildMainProgramCommandLine with "QXFSCLCommandLine".
// kEnded when the main program was started and has ended; kStillRunning
// when it had not ended after wait_limit_ms; kNotStarted when no folder
// could be found, the command line was refused (see
// BuildMainProgramCommandLine) or the program could not be started. Nothing
// is reported to the user.
LaunchResult LaunchMainProgram(const std::string& pest_path, const MemScannerOptions& options,
                               const std::string& pest_name, ProcessStarter& starter = SystemProcessStarter(),
                               uint32_t wait_limit_ms = kMainProgramWaitLimitMs);

// The program path LaunchMainProgram would use (folder lookup and repair
// included); false when no folder could be found or the path does not fit.
bool FindMainProgram(std::string* program_path);

}  // namespace qx::desktop
