// Hands a pest's file to the suite's main program and waits until it ends.
// The process start sits behind ProcessStarter so programs and tests can
// substitute it; the real one (Windows) creates the program suspended under
// one process-wide lock, resumes it, and waits without a time limit outside
// the lock.
#pragma once

#include <string>

#include "desktop/main_program_command.h"
#include "desktop/mem_scanner_options.h"

namespace qx::desktop {

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts program_path with command_line (the whole line, program path
  // first), the caller's environment and working folder, no inherited
  // handles, and returns once it has ended. False when it could not be
  // started. Callable from any thread.
  virtual bool RunAndWait(const std::string& program_path, const std::string& command_line) = 0;
};

// The system's starter. Windows: CreateProcessA suspended, resumed, waited
// for, handles closed; creation and resumption are serialised by one lock.
// Elsewhere the main program cannot be started: RunAndWait returns false.
ProcessStarter& SystemProcessStarter();

// Finds the main program, builds its command line and runs it:
//   folder: ReadCLLocation; when that fails or is empty, ReadLocation; when
//   that fails or is empty too, the program's own folder (the value the
//   repair has just written), never the current folder;
//   program path: folder + "QuellixCl.exe";
//   command line: BuildMainProgramCommandLine with "QXFSCLCommandLine".
// True when the main program was started and has ended; false when no
// folder could be found, the command line was refused (see
// BuildMainProgramCommandLine) or the program could not be started. Nothing
// is reported to the user.
bool LaunchMainProgram(const std::string& pest_path, const MemScannerOptions& options,
                       const std::string& pest_name, ProcessStarter& starter = SystemProcessStarter());

// The program path LaunchMainProgram would use (folder lookup and repair
// included); false when no folder could be found or the path does not fit.
bool FindMainProgram(std::string* program_path);

}  // namespace qx::desktop
