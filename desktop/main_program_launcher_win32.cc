// The real process start of the main-program launcher.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/port/wide_win32.h"
#include "desktop/main_program_launcher.h"

namespace qx::desktop {
namespace {

class Win32ProcessStarter : public ProcessStarter {
 public:
  LaunchResult RunAndWait(const std::string& program_path, const std::string& command_line,
                          uint32_t wait_limit_ms) override {
    // The true program path and the line's own text, as UTF-16 (the wide
    // call takes any character; CreateProcessW may write into the line, so
    // it gets a copy). The program path fits MAX_PATH (FindMainProgram sees
    // to that), so it is given in its plain form, which every system starts.
    const std::wstring program = port::Widen(program_path);
    const std::wstring wide_line = port::Widen(command_line);
    std::vector<wchar_t> line(wide_line.begin(), wide_line.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    {
      // Creation and resumption are serialised among this program's threads;
      // the wait happens outside the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &process)) {
        return LaunchResult::kNotStarted;
      }
      ::ResumeThread(process.hThread);
    }
    // INFINITE is 0xFFFFFFFF: a limit of that many milliseconds never ends.
    const DWORD limit = wait_limit_ms == INFINITE ? INFINITE - 1 : wait_limit_ms;
    const bool ended = ::WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ended ? LaunchResult::kEnded : LaunchResult::kStillRunning;
  }

 private:
  std::mutex mutex_;
};

}  // namespace

ProcessStarter& SystemProcessStarter() {
  static Win32ProcessStarter starter;
  return starter;
}

}  // namespace qx::desktop
