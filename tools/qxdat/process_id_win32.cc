// The process id on Windows, for temporary file names.
#include <process.h>

#include "tools/qxdat/file_io.h"

namespace qx::dat {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(_getpid()); }

}  // namespace qx::dat
