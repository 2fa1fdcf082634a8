/*
 * Treats a standard handle as a terminal when the handle exists and GetConsoleMode accepts it;
 * pipes and files fail that call.
 */
#include "common/port/console.h"

#include <windows.h>

namespace qx::port {

bool IsTerminal(StandardStream stream) {
  HANDLE handle = GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace qx::port
