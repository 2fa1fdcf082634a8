// The path of a running process's executable, looked up by process id.
#pragma once

#include <cstdint>

namespace qx {

class ProcessEnumerator;

// Lists the running processes and copies the path of the first one whose id
// is `process_id` into `buffer` (of `size` bytes), zero-terminated, in the
// ANSI code page (the engine's export hands it to 8-bit callers): the
// path's exact ANSI form, else its short (8.3) form (port::AnsiPathFor).
// Returns the length copied; 0, with the empty text in the buffer, when no
// listed process has that id; -1 when buffer is null, the listing fails,
// the path is unknown, or no ANSI form of it fits into `size` bytes with
// its terminator. With a size below 1 the buffer is never written.
int32_t GetProcessFilename(uint32_t process_id, char* buffer, int32_t size);

// The same through a given enumerator (a forced back end, in tests).
int32_t GetProcessFilename(ProcessEnumerator* enumerator, uint32_t process_id, char* buffer, int32_t size);

}  // namespace qx
