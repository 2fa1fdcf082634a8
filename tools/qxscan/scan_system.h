// What qxscan needs from the operating system besides the port layer: the
// kind of a path named on the command line, the current folder, the
// conventions of names and paths, and interruption (SIGINT/SIGTERM on POSIX,
// console control events on Windows). One side is compiled:
// scan_system_posix.cc or scan_system_win32.cc.
#pragma once

#include <string>
#include <vector>

#include "tools/qxscan/exclusion_path.h"
#include "tools/qxscan/names.h"

namespace qx::qxscan {

enum class PathKind { kMissing, kFile, kFolder, kOther };

// What path is, links followed: a regular file, a folder, anything else
// (FIFO, device, socket...), or nothing readable. Never opens a file for
// reading, so it cannot block on a FIFO or device.
PathKind GetPathKind(const std::string& path);

// The program's arguments (without the program's name). On Windows they
// are read from the wide command line and given in ANSI, the code page of
// the engine's interface, in which this program works there: an argument
// without an exact ANSI form is given as the short form of the path it
// names. When it has neither, false, with *error saying which.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>* out, std::string* error);

// The current folder, absolute. False when it cannot be read.
bool CurrentFolder(std::string* folder);

// How this platform's names are shown and its paths are written.
NameEncoding NativeNameEncoding();
PathStyle NativePathStyle();

// The exit status of an interrupted scan: 130 on POSIX (128 + SIGINT), 2 on
// Windows (the scan is incomplete).
int InterruptedExitStatus();

// From here on an interrupt sets a flag instead of ending the process; a
// second one ends it at once, the platform's default way. Call once, on
// the main thread.
void CatchInterrupts();
// True once an interrupt came. Any thread.
bool Interrupted();

// While alive, interrupts are not delivered to the calling thread (POSIX:
// signals blocked; threads started meanwhile inherit that), so that only
// the main thread sees them and the scanning thread's reads are never cut
// short. No effect on Windows, which delivers console events on a thread of
// their own.
class InterruptsHeldOff {
 public:
  InterruptsHeldOff();
  ~InterruptsHeldOff();
  InterruptsHeldOff(const InterruptsHeldOff&) = delete;
  InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

 private:
  unsigned char saved_[256];  // the previous signal mask (sigset_t fits)
};

}  // namespace qx::qxscan
