// Whether another program holds a lock file: the marker a program keeps
// while it runs (a browser's profile lock), probed without taking it and
// without changing it.
//
// Windows: the holder keeps the file open without sharing; an open with
// every sharing mode then fails with a sharing violation. POSIX: a symbolic
// link whose target ends in "+PID" or "-PID" is held while that process
// lives (a link that names no process of this machine in a form we can read
// counts as held), and a regular file is held while another process has an
// advisory (fcntl) lock on it.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string>

namespace qx::port {

enum class LockFileState {
  kAbsent,  // no such file: nothing holds it
  kFree,    // there, but nobody holds it (left behind by a program that ended)
  kHeld,    // held, or it could not be told (harm is worse than a miss)
};

LockFileState ProbeLockFile(const std::string& path);

}  // namespace qx::port
