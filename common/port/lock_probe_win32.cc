#include "common/port/lock_probe.h"

#include <windows.h>

#include "common/port/wide_win32.h"

namespace qx::port {

LockFileState ProbeLockFile(const std::string& path) {
  // Every sharing mode: this open takes nothing from the holder and fails
  // only when the holder shares nothing. It asks for read access: an open for
  // attributes alone is never refused for sharing.
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return LockFileState::kFree;
  }
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return LockFileState::kAbsent;
    default:
      return LockFileState::kHeld;  // a sharing violation, or it could not be told
  }
}

}  // namespace qx::port
