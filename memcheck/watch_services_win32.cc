#include "memcheck/watch_services_win32.h"

#include <string>
#include <thread>
#include <vector>

#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "desktop/main_program_launcher.h"
#include "desktop/message_box.h"
#include "host/qxserver.h"
#include "memcheck/alert_dialog_win32.h"
#include "memcheck/process_end_win32.h"

namespace qx::memcheck {
namespace {

// A terminated pest's file is deleted only after its process has ended, or
// after this long.
constexpr DWORD kTerminateWaitMs = 5000;

// Longest entry the exclusion list holds (excluded.dat: 1..259 characters).
constexpr size_t kMaxExclusionEntry = 259;

// The 8-bit forms by which the exclusion list may name the file at path:
// its exact ANSI form (at any length: the engine shortens what it is asked
// about) and its ANSI short form when that differs. Empty when the path has
// neither.
std::vector<std::string> ExclusionForms(const std::string& path) {
  std::vector<std::string> forms;
  std::string ansi;
  if (port::Utf8ToAnsi(path, &ansi)) forms.push_back(ansi);
  std::string fitting;
  if (port::AnsiPathFor(path, kMaxExclusionEntry, &fitting) && (forms.empty() || fitting != forms.front())) {
    forms.push_back(fitting);
  }
  return forms;
}

bool AnyFormExcluded(const std::string& path) {
  for (const std::string& form : ExclusionForms(path)) {
    if (qxIsFileExcluded(form.c_str()) != 0) return true;
  }
  return false;
}

// Tells the user, without holding up the watch loop (the box waits on a
// thread of its own), that the main program was left running.
void ShowMainProgramStillRunning() {
  try {
    std::thread([] {
      desktop::MessageRequest notice;
      notice.caption = kMemoryScannerCaption;
      notice.text = kMainProgramStillRunningText;
      notice.icon = desktop::MessageIcon::kWarning;
      desktop::ShowMessageBox(notice);
    }).detach();
  } catch (...) {
    // No thread for the notice: the loop goes on all the same.
  }
}

}  // namespace

uint8_t QxServerHost::Fpi2(uint32_t file_checksum, uint32_t second_file_checksum, uint32_t reserved_checksum,
                           uint32_t memory_checksum, PEST_MATCH* match) {
  return fpi2(file_checksum, second_file_checksum, reserved_checksum, memory_checksum, match);
}

bool QxServerHost::IsFileExcluded(const std::string& path) {
  if (path.empty()) return false;
  if (!ExclusionForms(path).empty()) return AnyFormExcluded(path);
  // No 8-bit form names the file itself, so no entry can; an excluded folder
  // holding it still excludes it. Its folders are asked, nearest first.
  for (size_t end = path.find_last_of('\\'); end != std::string::npos && end > 0;
       end = path.find_last_of('\\', end - 1)) {
    const std::string folder = path.substr(0, end);
    if (folder.size() <= 2 || folder.back() == ':') break;  // "C:" or "\\": no folder left
    if (AnyFormExcluded(folder)) return true;
  }
  return false;
}

bool QxServerHost::AddExclusion(const std::string& path) {
  std::string entry;
  if (!port::AnsiPathFor(path, kMaxExclusionEntry, &entry)) return false;
  qxAddExclusion(entry.c_str());
  return true;
}

desktop::MemScannerOptions SystemWatchActions::ReadSettings() {
  desktop::MemScannerOptions options;
  desktop::ReadMemScannerOptions(&options);  // missing or unreadable: the defaults
  return options;
}

int32_t SystemWatchActions::ShowAlert(const PestAlert& alert) { return ShowAlertDialog(instance_, alert); }

void SystemWatchActions::PushNotification(const PestAlert& alert, bool delete_file, bool acted) {
  notifications_.Push(alert, delete_file, acted);
}

int32_t SystemWatchActions::CleanStartupReferences(const std::string& path) { return cleaner_.Clean(path); }

void SystemWatchActions::ShowRemovedReferences(int32_t count) {
  desktop::MessageRequest request;
  request.caption = kMemoryScannerCaption;
  request.text = RemovedReferencesText(count);
  request.icon = desktop::MessageIcon::kInformation;
  desktop::ShowMessageBox(request);
}

void SystemWatchActions::ShowCannotExclude(const std::string& path) {
  desktop::MessageRequest request;
  request.caption = kMemoryScannerCaption;
  request.text = std::string(kCannotExcludeText) + "\r\n\r\n" + path;
  request.icon = desktop::MessageIcon::kInformation;
  desktop::ShowMessageBox(request);
}

TerminateOutcome SystemWatchActions::TerminateProcess(uint32_t process_id, uint64_t creation_time,
                                                      const std::string& path, bool delete_file) {
  TerminateOutcome outcome;
  outcome.ended = EndJudgedProcess(process_id, creation_time, delete_file ? kTerminateWaitMs : 0);
  // The judged file by its whole path, as the system listed it.
  outcome.deleted = delete_file && !path.empty() && ::DeleteFileW(port::WidePath(path).c_str()) != 0;
  return outcome;
}

void SystemWatchActions::LaunchMainProgram(const std::string& path, const desktop::MemScannerOptions& settings,
                                           const std::string& pest_name) {
  // The engine's name is 8-bit (ANSI); the main program's line is UTF-8.
  const desktop::LaunchResult result = desktop::LaunchMainProgram(path, settings, port::AnsiToUtf8(pest_name));
  if (result == desktop::LaunchResult::kStillRunning) ShowMainProgramStillRunning();
}

}  // namespace qx::memcheck
