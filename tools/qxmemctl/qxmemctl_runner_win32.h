// Test support: runs qxmemctl (or any console program) and collects what it
// prints, while the calling thread keeps handling messages sent to its own
// windows (a test may play the scanner's window). Used by tests only.
#pragma once

#include <string>

namespace qx::memctl {

struct ProgramRun {
  int exit_code = -1;  // -1 also when it could not be started
  std::string output;  // standard output and error together, lines ending in "\n"
};

// The folder of the running program, without a trailing backslash.
std::string ProgramFolder();

// Runs program with the arguments (one command-line text) and waits for it,
// at most timeout_ms (then it is ended with code 99).
ProgramRun RunQxmemctl(const std::string& program, const std::string& arguments, unsigned timeout_ms = 60000);

}  // namespace qx::memctl
