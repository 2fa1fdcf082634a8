// The single-instance guard: a named mutex, initially owned.
#include <windows.h>

#include "desktop/single_instance.h"

namespace qx::desktop {

InstanceState SingleInstanceGuard::Acquire(const std::string& mutex_name) {
  // TRUE requests initial ownership. For an existing name the call still returns a handle, without
  // ownership, hence the check below.
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, mutex_name.c_str());
  if (mutex == nullptr) return InstanceState::kFailed;
  // Read right after CreateMutexA, before any other call can change the last error.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return InstanceState::kAlreadyRunning;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  return InstanceState::kFirst;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (handle_ == 0) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace qx::desktop
