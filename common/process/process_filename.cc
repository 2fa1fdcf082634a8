#include "common/process/process_filename.h"

#include <cstring>

#include "common/port/text.h"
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
    // The caller's buffer is 8-bit: the path's ANSI form, else its short
    // form, and only when it and its terminator fit (a size below 1 fits
    // nothing). Never a cut or substituted path.
    std::string path;
    if (size < 1 || record.path.empty() || !port::AnsiPathFor(record.path, static_cast<size_t>(size) - 1, &path)) {
      return -1;
    }
    const size_t length = path.size();
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
  }
  return 0;
}

}  // namespace qx
