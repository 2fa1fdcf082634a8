/*
 * Implements QuickCheckServices on Windows. The process enumerator supplies the paths, and a
 * companion located through the suite folders is started with CreateProcessW and awaited while
 * this thread keeps dispatching its messages. The question goes through the desktop message box.
 * Every failure to start or finish a companion comes back as kCompanionNotStarted, which the
 * portable logic treats as a failed quick check.
 */
#include "memcheck/quick_checks_win32.h"

#include "common/port/wide_win32.h"
#include "common/process/process_enumerator.h"
#include "desktop/folder_readers.h"
#include "desktop/message_box.h"

namespace qx::memcheck {
namespace {

// Waits for process to end while dispatching this thread's messages. False
// when a quit message came first (it is posted again for the thread's loop).
bool WaitAnswering(HANDLE process) {
  // Each wake for input drains the whole queue before waiting again, so messages already queued
  // are not left waiting.
  for (;;) {
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return true;
    // Any other result falls back to a plain wait that dispatches nothing.
    if (woken != WAIT_OBJECT_0 + 1) return ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Posting WM_QUIT again leaves it for the thread's own message loop once RunCompanion
      // returns.
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
}

}  // namespace

bool SystemQuickCheckServices::ListProcessPaths(std::vector<std::string>* paths) {
  ProcessEnumerator enumerator;
  if (!enumerator.ListProcesses()) return false;
  // Paths are cleared only after a successful listing, so a failure leaves them as they were.
  paths->clear();
  for (const ProcessRecord& record : enumerator.processes()) {
    paths->push_back(record.path);
  }
  return true;
}

int32_t SystemQuickCheckServices::RunCompanion(const std::string& program, bool quick) {
  // An empty path means no candidate folder held the program.
  const std::string path = desktop::LocateSuiteFile(program);
  if (path.empty()) return kCompanionNotStarted;
  // CreateProcessW may write into its command-line buffer, so it gets a writable wide string.
  std::wstring command_line = port::Widen(CompanionCommandLine(path, quick));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(port::Widen(path).c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return kCompanionNotStarted;
  }
  ::CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = WaitAnswering(process.hProcess) && ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  // A quit that broke off the wait, or an unreadable exit code, gives kCompanionNotStarted, so no
  // question follows.
  return ended ? static_cast<int32_t>(code) : kCompanionNotStarted;
}

bool SystemQuickCheckServices::AskYesNo(const std::string& text) {
  desktop::MessageRequest question;
  question.caption = kQuickCheckCaption;
  question.text = text;
  question.icon = desktop::MessageIcon::kQuestion;
  question.buttons = desktop::MessageButtons::kYesNo;
  question.system_modal = true;
  return desktop::ShowMessageBox(question) == desktop::MessageAnswer::kYes;
}

}  // namespace qx::memcheck
