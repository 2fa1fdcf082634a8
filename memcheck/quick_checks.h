// The quick checks the tray window runs on its timer: when new programs have
// started since the last check (or the last quick check failed), the
// keylogger detector's quick check ("tapwatch.exe /QUICKCHECK") and, when it
// reports findings, the offer to open it. A quick check that gives no count
// of monitors (the detector's failure code, an abnormal end, or no detector
// started) asks nothing and is run again at the next check; on the externally sent timer 37009, once per run and only when
// nothing new started, the same with the network monitor "linkwatch.exe".
//
// Portable: the process listing, the companions and the question come in
// through QuickCheckServices, so the decisions are tested natively.
//
// Threading: everything runs on the tray thread. A companion or a question
// may let that thread handle window messages meanwhile (and so start another
// step); the in-progress flags keep a second prompt of the same kind from
// starting then.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "desktop/folder_readers.h"

namespace qx::memcheck {

// The timer sent from outside that runs the link-watch prompt.
constexpr uint32_t kLinkWatchTimerId = 37009;

constexpr char kKeyloggerProgram[] = "tapwatch.exe";
constexpr char kLinkWatchProgram[] = "linkwatch.exe";
constexpr char kQuickCheckSwitch[] = "/QUICKCHECK";

constexpr char kKeyloggerQuestion[] =
    "Tapwatch has detected one or more unknown applications monitoring your keyboard. Would you like to invoke "
    "Tapwatch to handle this situation? Choosing No will prevent this popup from occuring again until Quellix "
    "Memory Scanner is restarted.";
constexpr char kLinkWatchQuestion[] =
    "Linkwatch has detected one or more unknown applications using your network connection. Would you like to "
    "invoke Linkwatch to handle this situation? Choosing No will prevent this popup from occuring again until "
    "Quellix Memory Scanner is restarted.";
constexpr char kQuickCheckCaption[] = "Quellix Memory Scanner";

// The runner's answer when the companion could not be found or started.
constexpr int32_t kCompanionNotStarted = -1;

// The executable paths of the processes that ran at the previous check,
// compared without regard to ASCII letter case. Bounded: paths past
// kMaxPaths are not kept (a later check then sees them as new, which only
// costs a quick check).
class ProcessNameList {
 public:
  static constexpr size_t kMaxPaths = 4096;

  bool empty() const { return paths_.empty(); }
  size_t size() const { return paths_.size(); }
  bool Contains(const std::string& path) const;
  // True when the list is empty or some non-empty path is not in it.
  bool HasNewPath(const std::vector<std::string>& paths) const;
  // Replaces the list with paths (empty ones are skipped).
  void Replace(const std::vector<std::string>& paths);

 private:
  std::unordered_set<std::string> paths_;  // lower-cased
};

// Where a companion program is looked for, in this order (the desktop
// layer's suite folders and candidates: a failed or empty folder gives none).
using CompanionFolders = desktop::SuiteFolders;
inline std::vector<std::string> CompanionCandidates(const CompanionFolders& folders, const std::string& program) {
  return desktop::SuiteFileCandidates(folders, program);
}

// The command line: the path in double quotes, a blank, and "/QUICKCHECK"
// when quick (the blank stays when not).
std::string CompanionCommandLine(const std::string& path, bool quick);

// What the quick checks need from the system.
class QuickCheckServices {
 public:
  virtual ~QuickCheckServices() = default;
  // The executable paths of the running processes. False when the listing
  // failed.
  virtual bool ListProcessPaths(std::vector<std::string>* paths) = 0;
  // Runs the companion program (kKeyloggerProgram or kLinkWatchProgram),
  // in quick-check mode when quick, and waits for it; its exit code, or
  // kCompanionNotStarted.
  virtual int32_t RunCompanion(const std::string& program, bool quick) = 0;
  // Asks the Yes/No question (caption kQuickCheckCaption); true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
};

class QuickChecks {
 public:
  // The keylogger prompt starts suppressed unless allowed ("/TW").
  QuickChecks(QuickCheckServices* services, bool keylogger_prompt_allowed);

  // One step with the timer's identifier (kLinkWatchTimerId, or any other:
  // the 30-minute timer and the run at window creation).
  void Step(uint32_t timer_id);

  bool keylogger_suppressed() const { return keylogger_.suppressed; }
  // The last keylogger quick check failed: the next step runs it again.
  bool keylogger_retry() const { return keylogger_.failed; }
  bool link_watch_suppressed() const { return link_watch_.suppressed; }
  bool link_watch_tried() const { return link_watch_tried_; }
  const ProcessNameList& process_names() const { return names_; }

 private:
  struct Prompt {
    const char* program;
    const char* question;
    bool suppressed;
    bool in_progress = false;
    bool failed = false;  // the last quick check gave no count
  };

  // Lists the processes; true when one is new. The list is then replaced by
  // this listing. A failed listing finds nothing new and keeps the list.
  bool FindNewProcesses();
  void RunPrompt(Prompt* prompt);

  QuickCheckServices* services_;
  ProcessNameList names_;
  Prompt keylogger_;
  Prompt link_watch_;
  bool link_watch_tried_ = false;
};

}  // namespace qx::memcheck
