// The memory scanner's hidden window of class "QXMEM_SysTray": it owns the
// notification-area icon and its menu, answers the control messages of
// other programs (1026 show icon, 1044 query, 1045 start, 1046 stop,
// WM_DESTROY end), runs the quick-check timer, and ends the program on
// "E&xit", WM_DESTROY or the end of the session. It runs on its own thread
// (RunTrayThread).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "desktop/dialog_win32.h"
#include "memcheck/tray_icon_win32.h"
#include "memcheck/watch_loop.h"

namespace qx::memcheck {

// The step the quick-check timer runs (the keylogger quick check and the
// process comparison). Called on the tray thread at window creation and on
// every timer tick with the timer's identifier.
class QuickCheckStep {
 public:
  virtual ~QuickCheckStep() = default;
  virtual void Run(HWND window, UINT_PTR timer_id) = 0;
};

// What the tray thread works with; owned by the main thread, which outlives
// the tray thread (the process ends from the tray thread or after it).
struct TrayContext {
  HINSTANCE instance = nullptr;
  TrayIcon* tray = nullptr;
  WatchFlags* flags = nullptr;
  QuickCheckStep* quick_check = nullptr;  // may be null: no step
};

class TrayWindow : public desktop::Window {
 public:
  explicit TrayWindow(const TrayContext& context) : context_(context) {}

 protected:
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  void OnCreate();
  void OnTimer(UINT_PTR timer_id);
  void OnIconCallback(LPARAM mouse_message);
  void OnShowIcon();
  LRESULT OnQueryActive();
  void OnStart();
  void OnStop();
  void OnDestroy();
  void OnEndSession();
  void ShowMenu();

  TrayContext context_;
};

// The tray thread's body: hands over to a window of the class that already
// exists (sends it 1026 and returns), or registers the class, creates the
// hidden window and runs its message loop; when the loop ends it removes the
// icon and ends the process with code 0. Failures to register or create are
// reported in message boxes; the thread then returns.
void RunTrayThread(const TrayContext& context);

// Sends WM_DESTROY to every window of class "QXMEM_SysTray" until none is
// left ("/Terminate"). Gives up on a window that stays after a few tries.
void EndRunningInstances();

}  // namespace qx::memcheck
