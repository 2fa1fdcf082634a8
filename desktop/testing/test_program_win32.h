// For end-to-end tests of the Windows programs: a program started with an
// exact command line in a chosen folder, ended when still running at the
// end of the test.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/port/wide_win32.h"
#include "common/process/test_child_process.h"

namespace qx::ui_driver {

// The folder of the running test program (where the build puts every
// program and DLL the test copies into its install folder).
inline std::string BinFolder() {
  const std::string self = test_support::SelfPath();
  return self.substr(0, self.find_last_of("\\/"));
}

// A whole file's bytes (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates or replaces a file with exactly these bytes.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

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
  // Texts are UTF-8, started through the wide call (a path may be given in
  // its "\\?\" form).
  bool Start(const std::string& path, const std::string& arguments, const std::string& folder) {
    std::wstring command_line = port::Widen("\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(port::Widen(path).c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          port::Widen(folder).c_str(), &startup, &info_) != FALSE;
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
