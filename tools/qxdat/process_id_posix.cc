// The process id on POSIX systems, for temporary file names.
#include <unistd.h>

#include "tools/qxdat/file_io.h"

namespace qx::dat {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace qx::dat
