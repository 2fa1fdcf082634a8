/*
 * Starts a console program whose standard output and error share one pipe. A second thread drains
 * that pipe, while the calling thread dispatches its window messages until the process ends or the
 * deadline passes. The program is ended with code 99 if it is still running at the deadline. The
 * result holds the exit code and the output with CR LF turned into LF.
 */
#include "tools/qxmemctl/qxmemctl_runner_win32.h"

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <thread>

#include "common/port/wide_win32.h"

namespace qx::memctl {

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  // If the path filled the whole buffer it may be cut off, so an empty view is used instead.
  // find_last_of then finds nothing and the folder is empty. "C:\t\qxmemctl.exe" gives "C:\t".
  const std::string self = port::NarrowPath(std::wstring_view(path.data(), n < path.size() ? n : 0));
  return self.substr(0, self.find_last_of('\\'));
}

ProgramRun RunQxmemctl(const std::string& program, const std::string& arguments, unsigned timeout_ms) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    run.output = "CreatePipe failed: " + std::to_string(::GetLastError());
    return run;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = port::Widen("\"" + program + "\" " + arguments);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!started) {
    run.output = "CreateProcess failed: " + std::to_string(::GetLastError());
    ::CloseHandle(read_end);
    return run;
  }
  std::thread reader([&] {
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) run.output.append(buffer, got);
  });
  const DWORD deadline = ::GetTickCount() + timeout_ms;
  for (;;) {
    // The signed difference stays correct when GetTickCount wraps past zero. A passed deadline
    // becomes a zero wait.
    const int32_t left = static_cast<int32_t>(deadline - ::GetTickCount());
    const DWORD waited = ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, left > 0 ? left : 0, QS_ALLINPUT);
    // WAIT_OBJECT_0 + 1 means messages arrived: they are dispatched and the wait resumes. The
    // process ending, or the deadline passing, leaves the loop.
    if (waited != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
  }
  if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  run.exit_code = static_cast<int>(code);
  reader.join();
  ::CloseHandle(read_end);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  // Standard output is in text mode: lines end in CR LF.
  for (size_t at; (at = run.output.find("\r\n")) != std::string::npos;) run.output.erase(at, 1);
  return run;
}

}  // namespace qx::memctl
