#include <windows.h>

#include "common/process/test_child_process.h"

namespace qx::test_support {

std::string SelfPath() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

ChildProcess::~ChildProcess() { Kill(); }

// Arguments are quoted whole; none of ours holds a double quote.
bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = "\"" + program + "\"";
  for (const std::string& a : arguments) command += " \"" + a + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  handle_ = reinterpret_cast<intptr_t>(info.hProcess);
  id_ = info.dwProcessId;
  running_ = true;
  return true;
}

int ChildProcess::Wait() {
  if (!running_) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  const BOOL ok = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  handle_ = 0;
  running_ = false;
  return ok ? static_cast<int>(code) : -1;
}

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
  Wait();
}

}  // namespace qx::test_support
