// The quick checks on Windows: the tray window's QuickCheckStep over the
// process lister, the companion runner (folder readers, CreateProcess, a
// wait that keeps the calling thread's windows answering) and the question
// through the desktop layer's message-box seam.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memcheck/quick_checks.h"
#include "memcheck/tray_window_win32.h"

namespace qx::memcheck {

class SystemQuickCheckServices : public QuickCheckServices {
 public:
  bool ListProcessPaths(std::vector<std::string>* paths) override;
  // Looks for program in the "QXLocation" folder, the "QXCLLocation" folder
  // and the program's own folder (CompanionCandidates), starts the first
  // that exists and waits for it without time limit. While it waits, the
  // calling thread's messages are dispatched, so the tray window still
  // answers control messages, "/Terminate" and the end of the session; a
  // quit message met meanwhile is posted again and the wait given up
  // (kCompanionNotStarted: no question while the program ends).
  int32_t RunCompanion(const std::string& program, bool quick) override;
  // A system-modal Yes/No box with a question icon, caption
  // "Quellix Memory Scanner", no owner.
  bool AskYesNo(const std::string& text) override;
};

// The step the tray window runs at creation and on its timers.
class SystemQuickCheckStep : public QuickCheckStep {
 public:
  explicit SystemQuickCheckStep(bool keylogger_prompt_allowed) : checks_(&services_, keylogger_prompt_allowed) {}
  void Run(HWND /*window*/, UINT_PTR timer_id) override { checks_.Step(static_cast<uint32_t>(timer_id)); }

 private:
  SystemQuickCheckServices services_;
  QuickChecks checks_;
};

}  // namespace qx::memcheck
