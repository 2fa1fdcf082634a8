/*
 * Asks isatty whether standard output or standard error is attached to a terminal.
 */
#include "common/port/console.h"

#include <unistd.h>

namespace qx::port {

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace qx::port
