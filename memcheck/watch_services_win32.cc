#include "memcheck/watch_services_win32.h"

#include <string>
#include <thread>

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

// Paths from the process list are in the OEM code page; the file functions
// and the main program's command line take the ANSI code page.
std::string OemToAnsi(const char* oem) {
  std::string text(oem != nullptr ? oem : "");
  if (!text.empty()) ::OemToCharBuffA(text.data(), text.data(), static_cast<DWORD>(text.size()));
  return text;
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

bool QxServerHost::IsFileExcluded(const char* path) { return qxIsFileExcluded(path) != 0; }

void QxServerHost::AddExclusion(const char* path) { qxAddExclusion(path); }

desktop::MemScannerOptions SystemWatchActions::ReadSettings() {
  desktop::MemScannerOptions options;
  desktop::ReadMemScannerOptions(&options);  // missing or unreadable: the defaults
  return options;
}

int32_t SystemWatchActions::ShowAlert(const PestAlert& alert) { return ShowAlertDialog(instance_, alert); }

void SystemWatchActions::PushNotification(const PestAlert& alert, bool delete_file, bool acted) {
  notifications_.Push(alert, delete_file, acted);
}

int32_t SystemWatchActions::CleanStartupReferences(const char* path) { return cleaner_.Clean(path); }

void SystemWatchActions::ShowRemovedReferences(int32_t count) {
  desktop::MessageRequest request;
  request.caption = kMemoryScannerCaption;
  request.text = RemovedReferencesText(count);
  request.icon = desktop::MessageIcon::kInformation;
  desktop::ShowMessageBox(request);
}

TerminateOutcome SystemWatchActions::TerminateProcess(uint32_t process_id, uint64_t creation_time, const char* path,
                                                      bool delete_file) {
  TerminateOutcome outcome;
  outcome.ended = EndJudgedProcess(process_id, creation_time, delete_file ? kTerminateWaitMs : 0);
  outcome.deleted = delete_file && ::DeleteFileA(OemToAnsi(path).c_str()) != 0;
  return outcome;
}

void SystemWatchActions::LaunchMainProgram(const char* path, const desktop::MemScannerOptions& settings,
                                           const char* pest_name) {
  const desktop::LaunchResult result =
      desktop::LaunchMainProgram(OemToAnsi(path), settings, pest_name != nullptr ? pest_name : "");
  if (result == desktop::LaunchResult::kStillRunning) ShowMainProgramStillRunning();
}

}  // namespace qx::memcheck
