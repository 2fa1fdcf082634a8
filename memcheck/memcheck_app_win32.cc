/*
 * Starts the memory scanner and keeps it running until the watch thread gives up. One App record
 * holds everything the tray, pipe and watch threads share, and each thread gets a pointer into it.
 * The watch thread is the only one that is joined. Each start builds a fresh process source and
 * WatchContext, but the table, cache and judged list belong to App. A thread that is started again
 * therefore carries on with what the earlier one learned.
 */
#include "memcheck/memcheck_app_win32.h"

#include <commctrl.h>

#include <cstring>
#include <memory>
#include <new>

#include "desktop/exit_signal_watcher.h"
#include "desktop/mem_scanner_options.h"
#include "desktop/message_box.h"
#include "desktop/single_instance.h"
#include "host/qxserver.h"
#include "memcheck/action_seams.h"
#include "memcheck/command_line.h"
#include "memcheck/icons_res.h"
#include "memcheck/notification_queue.h"
#include "memcheck/pipe_server_win32.h"
#include "memcheck/process_caches.h"
#include "memcheck/process_sources_win32.h"
#include "memcheck/quick_checks_win32.h"
#include "memcheck/rich_edit_win32.h"
#include "memcheck/startup_cleaner_win32.h"
#include "memcheck/startup_messages.h"
#include "memcheck/tray_protocol.h"
#include "memcheck/tray_window_win32.h"
#include "memcheck/watch_loop.h"
#include "memcheck/watch_services_win32.h"

namespace qx::memcheck {
namespace {

// A watch thread that ends with this code is started again over the same
// table; any other code ends the program.
constexpr DWORD kRestartWatchThread = 0xFFFFFFFFu;

// Everything the program's threads share; owned by RunMemCheck for the
// whole run (the process ends from another thread before it returns, or
// right after).
struct App {
  HINSTANCE instance = nullptr;
  // Shared by the tray thread (through tray_context) and the watch thread (through WatchContext).
  WatchFlags flags;
  std::unique_ptr<SystemQuickCheckStep> quick_check;
  TrayIcon tray;
  TrayContext tray_context;
  // The cache and the judged list outlive each watch thread, so a restarted thread keeps them.
  ChecksumCache cache;
  JudgedList judged;
  QxServerHost host;
  SystemStartupCleaner cleaner;
  NotificationQueue notifications;
  // It receives cleaner and notifications, which are declared above it, so they are built before
  // it and destroyed after it.
  std::unique_ptr<SystemWatchActions> actions;
  // These are allocated late in RunMemCheck with nothrow new; if either stays null, watching never
  // starts.
  std::unique_ptr<ProcessTable> table;
  std::unique_ptr<PassDetails> details;
};

void ShowWarnings(const CommandLine& command_line) {
  // One box for each warning counted, shown before /Terminate is acted on.
  for (int i = 0; i < command_line.mutually_exclusive_warnings; ++i) {
    desktop::MessageRequest warning;
    warning.caption = kMutuallyExclusiveCaption;
    warning.text = kMutuallyExclusiveText;
    warning.icon = desktop::MessageIcon::kWarning;
    desktop::ShowMessageBox(warning);
  }
}

void LoadControls() {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);
  ::LoadLibraryA(rich_edit::kLibrary);  // kept for the whole run
}

DWORD WINAPI TrayThreadMain(void* parameter) {
  RunTrayThread(static_cast<App*>(parameter)->tray_context);
  return 0;
}

bool StartTrayThread(App* app) {
  // Copies at most size-1 characters, so the final byte of each field is never written here.
  std::strncpy(app->tray.class_name, kTrayWindowClass, sizeof(app->tray.class_name) - 1);
  std::strncpy(app->tray.tip, kTrayTip, sizeof(app->tray.tip) - 1);
  app->tray.icon = ::LoadIconA(app->instance, MAKEINTRESOURCEA(IDI_QX_TRAY));
  app->tray_context.instance = app->instance;
  app->tray_context.tray = &app->tray;
  app->tray_context.flags = &app->flags;
  app->tray_context.quick_check = app->quick_check.get();
  // The context is filled before the thread starts, because the thread reads it at once. The
  // handle is closed straight away and the thread is never joined.
  HANDLE thread = ::CreateThread(nullptr, 0, &TrayThreadMain, app, 0, nullptr);
  if (thread == nullptr) return false;
  ::CloseHandle(thread);
  return true;
}

// Keeps the two codes equal at build time, so EngineInitializationMessage recognises the host's
// missing-engine result.
static_assert(kEngineMissingResult == QX_RESULT_NO_ENGINE, "the host's code for a missing engine");

void InitializeEngine() {
  const char* message = EngineInitializationMessage(qxServerInitializeMC());
  // Showing the error does not stop the program; watching goes on either way.
  if (message != nullptr) desktop::ShowError(kMemoryScannerCaption, message);
}

DWORD WINAPI WatchThreadMain(void* parameter) {
  App* app = static_cast<App*>(parameter);
  try {
    std::unique_ptr<ProcessSource> source = MakeSystemProcessSource();
    WatchContext context;
    context.params.table = app->table.get();
    context.details = app->details.get();
    context.source = source.get();
    context.cache = &app->cache;
    context.judged = &app->judged;
    context.host = &app->host;
    context.actions = app->actions.get();
    context.flags = &app->flags;
    context.sleep = [](uint32_t ms) { ::Sleep(ms); };
    return RunWatchLoop(context);
  } catch (...) {
    // Out of memory or worse: start afresh after a pause.
    ::Sleep(kWatchPauseMs);
    // Any exception leads to a pause and then to a restart over the same App state.
    return kRestartWatchThread;
  }
}

void RunWatchThreads(App* app) {
  for (;;) {
    HANDLE thread = ::CreateThread(nullptr, 0, &WatchThreadMain, app, 0, nullptr);
    if (thread == nullptr) return;
    ::WaitForSingleObject(thread, INFINITE);
    // Because code starts at 0, the loop ends unless the thread reported the restart code. That
    // code can come from the catch or from RunWatchLoop itself.
    DWORD code = 0;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    if (code != kRestartWatchThread) return;
  }
}

}  // namespace

int RunMemCheck(HINSTANCE instance, int argc, const char* const* argv) {
  LoadControls();

  const CommandLine command_line = ParseCommandLine(argc, argv);
  ShowWarnings(command_line);
  // The guard is never taken, so this works even while another instance runs; the options are not
  // written.
  if (command_line.terminate) {
    EndRunningInstances();
    return 0;
  }
  // This is written before the guard, so a second start that exits at once has still stored its
  // options.
  desktop::WriteMemScannerOptions(command_line.options);  // a failure is silent

  desktop::SingleInstanceGuard guard;
  if (guard.Acquire(kInstanceMutex) != desktop::InstanceState::kFirst) return 0;

  auto app = std::make_unique<App>();
  app->instance = instance;
  app->quick_check = std::make_unique<SystemQuickCheckStep>(command_line.keylogger_prompt);
  app->actions = std::make_unique<SystemWatchActions>(instance, app->cleaner, app->notifications);
  // Without the pipe thread detections are still queued (and dropped when
  // full); nobody can fetch them.
  StartPipeServerThread(app->notifications);

  if (!StartTrayThread(app.get())) desktop::ShowError(kMemoryScannerCaption, kTrayThreadFailedText);
  InitializeEngine();
  desktop::StartExitSignalThread(kExitSignalFile);

  // With nothrow new, an allocation failure skips the watch threads and goes straight to clean-up.
  app->table.reset(new (std::nothrow) ProcessTable);
  app->details.reset(new (std::nothrow) PassDetails);
  if (app->table != nullptr && app->details != nullptr) {
    RunWatchThreads(app.get());
    app->table.reset();
  }

  DeleteTrayIcon(app->tray);
  HWND window = app->tray.window;
  // SendMessageA waits until the tray thread has handled the message.
  if (window != nullptr) ::SendMessageA(window, WM_DESTROY, 0, 0);
  return 0;
}

}  // namespace qx::memcheck
