/*
 * Runs tapwatch from start to exit code. It parses the switches, lets only the first instance go
 * on, and starts the exit-signal watcher. It then enables the shutdown privilege, starts the
 * engine and sets its file masks. Last, it fills a heap DetectorState and shows the detector
 * dialog modally. The exit code is the detector-failed code when the state cannot be allocated or
 * the window cannot be shown, and otherwise the suspect count the dialog leaves in the state.
 */
#include "tapwatch/tapwatch_app_win32.h"

#include <commctrl.h>

#include <new>

#include "common/port/file_system.h"
#include "desktop/detector_exit_code.h"
#include "desktop/exit_signal_watcher.h"
#include "desktop/message_box.h"
#include "desktop/single_instance.h"
#include "host/qxserver.h"
#include "tapwatch/detector_window_win32.h"
#include "tapwatch/system_win32.h"
#include "tapwatch/tapwatch_res.h"

namespace qx::tapwatch {
namespace {

constexpr char kMutexFailedText[] = "Error creating MuteEx. Please notify Quellix support.";
constexpr char kExitSignalFailedText[] =
    "Error (qxsa.dat). This is a non-critical error, but you should contact Quellix support.";
constexpr char kExitSignalCaption[] = "Quellix Memory Scanner";
constexpr char kEngineFailedText[] = "Error initializing the Quellix engine. Pest scanning is unavailable.";
constexpr char kFileMasks[] = "*.EXE;*.DLL";

// The program's folder ("." when its path cannot be had).
std::string OwnFolderLong() {
  std::string path;
  // With ".", the safe-list path becomes relative to the current folder.
  if (!port::ExecutablePath(&path)) return ".";
  // Only a backslash counts as a separator, so a path without one also gives ".".
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int RunTapwatch(HINSTANCE instance, const std::string& arguments) {
  const Switches switches = ParseSwitches(arguments);

  desktop::SingleInstanceGuard guard;
  switch (guard.Acquire(kInstanceMutex)) {
    case desktop::InstanceState::kFirst: break;
    // A second instance shows nothing and exits with 0, the same code as a run that found no
    // suspects.
    case desktop::InstanceState::kAlreadyRunning: return 0;
    case desktop::InstanceState::kFailed: desktop::ShowError(kQuellixCaption, kMutexFailedText); return 0;
  }

  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  desktop::StartExitSignalThread(kExitSignalFile, [] {
    desktop::MessageRequest warning;
    warning.caption = kExitSignalCaption;
    warning.text = kExitSignalFailedText;
    warning.icon = desktop::MessageIcon::kWarning;
    desktop::ShowMessageBox(warning);
  });
  EnableShutdownPrivilege();
  // In quick mode an engine failure is not shown; the run goes on either way.
  if (qxServerInitialize() != 0 && !switches.quick) desktop::ShowError(kTapwatchCaption, kEngineFailedText);
  // This runs whatever qxServerInitialize returned.
  qxSetFileMasks(kFileMasks);

  // Kept to the end of the process: folder-scan workers may still use it.
  DetectorState* state = new (std::nothrow) DetectorState;
  if (state == nullptr) return static_cast<int>(desktop::kDetectorFailedExitCode);
  state->instance = instance;
  state->quick = switches.quick;
  state->conditional = switches.conditional;
  // The safe list is looked for beside the executable, not in the current folder.
  state->safe_list_path = OwnFolderLong() + "\\" + kSafeListFileName;

  DetectorDialog dialog(state);
  // A window that could not be shown has found nothing: that is a failed
  // check, not "no monitors".
  if (dialog.RunModal(instance, IDD_TW_DETECTOR, nullptr) == -1) {
    return static_cast<int>(desktop::kDetectorFailedExitCode);
  }
  // The count is read after RunModal returns.
  return state->suspect_count;
}

}  // namespace qx::tapwatch
