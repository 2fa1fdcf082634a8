// Test support: starting a program (usually the test program itself, with a
// flag that its main() recognises) as a child process, and finding out the
// running test program's own path. Used by tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test_support {

// Full path of the running program.
std::string SelfPath();

// The path of `name` in the running program's folder.
inline std::string BesideSelf(const std::string& name) {
  const std::string self = SelfPath();
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

// A child process. The destructor ends it (if still running) and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments`; false when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // The system's id of the child; 0 before a successful Start.
  uint32_t id() const { return id_; }
  // Waits for the child to end and returns its exit code, or -1.
  int Wait();
  // Ends the child at once and reaps it.
  void Kill();

 private:
  uint32_t id_ = 0;
  intptr_t handle_ = 0;  // Windows: the process handle
  bool running_ = false;
};

}  // namespace qx::test_support
