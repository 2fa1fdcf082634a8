// The path of a running process's executable, looked up by process id.
#pragma once

#include <cstdint>

namespace qx {

class ProcessEnumerator;

// Lists the running processes and copies the path of the first one whose id
// is `process_id` into `buffer` (of `size` bytes), zero-terminated.
// Returns the length copied; 0, with the empty text in the buffer, when no
// listed process has that id; -1 when buffer is null, the listing fails, or
// the path and its terminator do not fit into `size` bytes. With a size
// below 1 the buffer is never written.
int32_t GetProcessFilename(uint32_t process_id, char* buffer, int32_t size);

// The same through a given enumerator (a forced back end, in tests).
int32_t GetProcessFilename(ProcessEnumerator* enumerator, uint32_t process_id, char* buffer, int32_t size);

}  // namespace qx
