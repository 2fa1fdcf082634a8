#include "memcheck/quick_checks.h"

#include "desktop/detector_exit_code.h"

namespace qx::memcheck {
namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

bool ProcessNameList::Contains(const std::string& path) const { return paths_.count(Lower(path)) != 0; }

bool ProcessNameList::HasNewPath(const std::vector<std::string>& paths) const {
  if (paths_.empty()) return true;
  for (const std::string& path : paths) {
    // A path that could not be read names no program: never a new one.
    if (!path.empty() && !Contains(path)) return true;
  }
  return false;
}

void ProcessNameList::Replace(const std::vector<std::string>& paths) {
  paths_.clear();
  for (const std::string& path : paths) {
    if (paths_.size() >= kMaxPaths) break;
    if (!path.empty()) paths_.insert(Lower(path));
  }
}

std::string CompanionCommandLine(const std::string& path, bool quick) {
  return "\"" + path + "\" " + (quick ? kQuickCheckSwitch : "");
}

QuickChecks::QuickChecks(QuickCheckServices* services, bool keylogger_prompt_allowed)
    : services_(services),
      keylogger_{kKeyloggerProgram, kKeyloggerQuestion, !keylogger_prompt_allowed},
      link_watch_{kLinkWatchProgram, kLinkWatchQuestion, false} {}

bool QuickChecks::FindNewProcesses() {
  std::vector<std::string> paths;
  if (!services_->ListProcessPaths(&paths)) return false;
  // One listing serves both the comparison and the new list, so a program
  // that starts between the two cannot slip into the list unseen.
  const bool found = names_.HasNewPath(paths);
  names_.Replace(paths);
  return found;
}

void QuickChecks::Step(uint32_t timer_id) {
  const bool found_new = FindNewProcesses();
  if (timer_id == kLinkWatchTimerId) {
    if (!found_new && !link_watch_tried_) {
      link_watch_tried_ = true;
      RunPrompt(&link_watch_);
    }
    return;
  }
  if (found_new || keylogger_.failed) RunPrompt(&keylogger_);
}

void QuickChecks::RunPrompt(Prompt* prompt) {
  if (prompt->suppressed || prompt->in_progress) return;
  prompt->in_progress = true;
  const int32_t findings = services_->RunCompanion(prompt->program, /*quick=*/true);
  // Only the keylogger detector's codes are known: anything but a count of
  // monitors means its check failed, never that no monitor runs.
  prompt->failed = prompt == &keylogger_ && !desktop::IsMonitorCount(findings);
  if (findings > 0 && !prompt->failed) {
    if (services_->AskYesNo(prompt->question)) {
      services_->RunCompanion(prompt->program, /*quick=*/false);
    } else {
      prompt->suppressed = true;
    }
  }
  prompt->in_progress = false;
}

}  // namespace qx::memcheck
