// Ending a judged process, and only that one: a process id passes to a new
// program once its process has ended, so the id alone may name another
// program by the time the user has answered.
#pragma once

#include <cstdint>

namespace qx::memcheck {

// Ends the process with exit code 0 when it is the one judged: the process
// with this id and this creation time (FILETIME, as the process sources
// give it). creation_time 0 (unknown, on systems that keep no process
// times) lets the id alone decide. wait_ms: how long to wait for its end
// afterwards. True when the judged process was ended; false when it was
// gone, is another process now, or could not be ended.
bool EndJudgedProcess(uint32_t process_id, uint64_t creation_time, uint32_t wait_ms);

}  // namespace qx::memcheck
