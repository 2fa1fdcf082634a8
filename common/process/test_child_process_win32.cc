#include <windows.h>

#include <vector>

#include "common/port/wide_win32.h"
#include "common/process/test_child_process.h"

namespace qx::test_support {

std::string SelfPath() {
  std::vector<wchar_t> path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return port::NarrowPath(std::wstring_view(path.data(), n));
}

ChildProcess::~ChildProcess() { Kill(); }

// Arguments are quoted whole; none of ours holds a double quote. Texts are
// UTF-8, started through the wide call at any length.
bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = "\"" + program + "\"";
  for (const std::string& a : arguments) command += " \"" + a + "\"";
  std::wstring line = port::Widen(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A program path within MAX_PATH in its plain form, which every system
  // starts; a longer one in the long form.
  const std::wstring wide_program = port::Widen(program).size() < MAX_PATH ? port::Widen(program) : port::WidePath(program);
  if (!CreateProcessW(wide_program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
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
