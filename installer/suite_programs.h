// The suite's long-running programs as the installer meets them: which
// running process is one of them in the install folder, how each is asked to
// end (its exit-signal file in its folder, and for the cookie cleaner its
// stop event), and the exit code of the setup helper that does the asking.
// Portable: the helper's Windows side lists processes and makes the signals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::installer {

// One bit per program; the helper's exit code is built from them.
enum SuiteProgramBit : uint32_t {
  kMemCheckBit = 1,
  kCrumbwatchBit = 2,
  kTapwatchBit = 4,
};
constexpr uint32_t kAllProgramBits = kMemCheckBit | kCrumbwatchBit | kTapwatchBit;
// Still running after the wait: the program's bit shifted by this much.
constexpr int kStillRunningShift = 4;
// The helper could not do its work (bad command line, no process list).
constexpr int kHelperFailed = 128;

struct SuiteProgram {
  uint32_t bit;
  const char* file_name;    // the program's file in the install folder
  const char* signal_file;  // created in its folder to end it
  bool stop_event;          // also ended by the named event kStopEventName
};

// qxmemcheck, crumbwatch and tapwatch.
extern const SuiteProgram kSuitePrograms[3];
// The cookie cleaner's stop event.
constexpr char kStopEventName[] = "CWEX13";
// Every signal file, removed after the programs have ended so that the next
// start is not ended at once.
extern const char* const kSignalFiles[2];

// The bit of the suite program whose executable is `process_path`, when
// that executable lies directly in `folder` (names compared without regard
// to ASCII case, '/' and '\' alike, one trailing separator of `folder`
// ignored); 0 for any other process, also one of the same name elsewhere.
uint32_t SuiteProgramAt(const std::string& process_path, const std::string& folder);

// The signal files to create for the programs in `running`, each once.
std::vector<std::string> SignalFilesFor(uint32_t running);

// The helper's exit code: the programs that were running, and above them
// those that still run after the wait.
int StopExitCode(uint32_t was_running, uint32_t still_running);

// "stop FOLDER [SECONDS]": what the helper was asked. SECONDS is 1..600,
// default kDefaultWaitSeconds.
struct StopRequest {
  std::string folder;
  uint32_t wait_seconds = 0;
};
constexpr uint32_t kDefaultWaitSeconds = 15;
bool ParseStopRequest(const std::vector<std::string>& arguments, StopRequest* request);

}  // namespace qx::installer
