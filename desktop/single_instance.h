// The single-instance guard of the desktop programs: a named mutex created
// "initially owned" and held until the guard (or the process) ends. Windows
// only (a named kernel mutex); natively a lock file stands in so the guard's
// users can be tested there too.
#pragma once

#include <cstdint>
#include <string>

namespace qx::desktop {

enum class InstanceState {
  kFirst,           // this process holds the mutex
  kAlreadyRunning,  // another process created it first; our handle is closed
  kFailed,          // the mutex could not be created
};

class SingleInstanceGuard {
 public:
  SingleInstanceGuard() = default;
  ~SingleInstanceGuard();  // releases and closes the mutex when held
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Creates the named mutex ("qxmem_mutex", "qxtw_mutex", …) owned by the
  // calling thread. Call once.
  InstanceState Acquire(const std::string& mutex_name);
  bool held() const { return handle_ != 0; }

 private:
  intptr_t handle_ = 0;  // Windows: the mutex handle; natively: the lock file's descriptor + 1
};

}  // namespace qx::desktop
