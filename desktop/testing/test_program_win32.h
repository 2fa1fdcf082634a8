// For end-to-end tests of the Windows programs: a program started with an
// exact command line in a chosen folder, ended when still running at the
// end of the test.
#pragma once

#include <windows.h>

#include <string>

namespace qx::ui_driver {

class TestProgram {
 public:
  // How long any wait of this class lasts at most: a guard against a hang.
  static constexpr DWORD kGuardMs = 30000;

  TestProgram() = default;
  ~TestProgram() {
    if (info_.hProcess == nullptr) return;
    if (Running()) TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, kGuardMs);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  TestProgram(const TestProgram&) = delete;
  TestProgram& operator=(const TestProgram&) = delete;

  // Starts path with the command line "path" plus arguments, in folder.
  bool Start(const std::string& path, const std::string& arguments, const std::string& folder) {
    std::string command_line = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &info_) != FALSE;
  }
  DWORD id() const { return info_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

  // Waits for the end; false when it has not ended within the time-out.
  bool WaitExit(long* code, DWORD timeout_ms = kGuardMs) const {
    if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
    DWORD value = 0;
    GetExitCodeProcess(info_.hProcess, &value);
    *code = static_cast<long>(value);
    return true;
  }
  // The exit code, or -1 when it has not ended within the time-out.
  long WaitExit(DWORD timeout_ms = kGuardMs) const {
    long code = -1;
    return WaitExit(&code, timeout_ms) ? code : -1;
  }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace qx::ui_driver
