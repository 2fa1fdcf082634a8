#include "common/process/process_filename.h"

#include <cstring>

#include "common/process/process_enumerator.h"

namespace qx {

int32_t GetProcessFilename(uint32_t process_id, char* buffer, int32_t size) {
  ProcessEnumerator enumerator;
  return GetProcessFilename(&enumerator, process_id, buffer, size);
}

int32_t GetProcessFilename(ProcessEnumerator* enumerator, uint32_t process_id, char* buffer, int32_t size) {
  if (buffer == nullptr || !enumerator->ListProcesses()) return -1;
  if (size > 0) buffer[0] = '\0';
  for (const ProcessRecord& record : enumerator->processes()) {
    if (record.processId != process_id) continue;
    const void* end = std::memchr(record.path, '\0', sizeof record.path);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - record.path) : sizeof record.path;
    // The path and its terminator must fit (a size below 1 fits nothing).
    if (size < 1 || length >= static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, record.path, length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
  }
  return 0;
}

}  // namespace qx
