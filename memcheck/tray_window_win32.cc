/*
 * Runs the tray thread: RunTrayThread either hands off to an existing window of the class or
 * creates the hidden TrayWindow and pumps its messages, and OnMessage routes each message to a
 * handler. The handlers share the context's WatchFlags active flag and TrayIcon. Every way out of
 * the window (Exit, WM_DESTROY, session end) ends the process. EndRunningInstances drives the same
 * exit from another process by sending WM_DESTROY.
 */
#include "memcheck/tray_window_win32.h"

#include "common/port/system.h"
#include "desktop/message_box.h"
#include "memcheck/tray_protocol.h"
#include "memcheck/tray_window_res.h"

namespace qx::memcheck {
namespace {

constexpr char kRegisterFailedCaption[] = "Failure registering class.";
constexpr char kCreateFailedCaption[] = "Failure creating window.";
// "/Terminate" waits this long for an instance to handle WM_DESTROY, and
// tries this often before it gives up on a window that does not go away.
constexpr UINT kEndInstanceTimeoutMs = 5000;
constexpr int kEndInstanceTries = 8;
constexpr DWORD kEndInstanceRetryMs = 100;

void EndProcess() { port::TerminateCurrentProcess(); }

}  // namespace

bool TrayWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_CREATE: OnCreate(); return true;
    case WM_TIMER: OnTimer(wparam); return true;
    case kIconCallbackMessage: OnIconCallback(lparam); return true;
    // This always agrees to the session ending; the process then ends on WM_ENDSESSION.
    case WM_QUERYENDSESSION: *result = TRUE; return true;
    case WM_ENDSESSION: OnEndSession(); return true;
    case kShowIconMessage: OnShowIcon(); return false;  // then the default procedure
    case kQueryActiveMessage: *result = OnQueryActive(); return true;
    case kStartMessage: OnStart(); return false;
    case kStopMessage: OnStop(); return false;
    case WM_DESTROY: OnDestroy(); return true;
    default: return false;
  }
}

void TrayWindow::OnCreate() {
  context_.tray->window = hwnd();
  context_.flags->active = 1;
  ::SetTimer(hwnd(), kQuickCheckTimerId, kQuickCheckPeriodMs, nullptr);
  // The step runs once straight away with the timer's identifier, so the first check does not wait
  // the 30-minute period.
  OnTimer(kQuickCheckTimerId);
}

void TrayWindow::OnTimer(UINT_PTR timer_id) {
  if (context_.quick_check != nullptr) context_.quick_check->Run(hwnd(), timer_id);
}

void TrayWindow::OnIconCallback(LPARAM mouse_message) {
  if (mouse_message == WM_RBUTTONUP) ShowMenu();
}

void TrayWindow::ShowMenu() {
  HMENU menu = ::LoadMenuA(context_.instance, MAKEINTRESOURCEA(IDR_QX_TRAY_MENU));
  if (menu == nullptr) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  ::SetForegroundWindow(hwnd());
  const bool active = context_.flags->active != 0;
  ::EnableMenuItem(popup, IDM_QX_TRAY_STOP, MF_BYCOMMAND | (active ? MF_ENABLED : MF_GRAYED));
  ::EnableMenuItem(popup, IDM_QX_TRAY_START, MF_BYCOMMAND | (active ? MF_GRAYED : MF_ENABLED));
  POINT cursor = {};
  ::GetCursorPos(&cursor);
  // With TPM_RETURNCMD the chosen command comes back as the return value instead of a WM_COMMAND
  // message. A dismissed menu returns 0, which reaches default and changes nothing.
  const int command =
      ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hwnd(), nullptr);
  switch (command) {
    case IDM_QX_TRAY_STOP: context_.flags->active = 0; break;
    case IDM_QX_TRAY_START: context_.flags->active = 1; break;
    case IDM_QX_TRAY_EXIT:
      context_.flags->exit = 1;
      ::PostQuitMessage(0);  // the tray thread then ends the process
      break;
    default: break;
  }
  ::DestroyMenu(menu);
}

void TrayWindow::OnShowIcon() { AddTrayIcon(*context_.tray); }

LRESULT TrayWindow::OnQueryActive() { return context_.flags->active; }

void TrayWindow::OnStart() { context_.flags->active = 1; }

void TrayWindow::OnStop() { context_.flags->active = 0; }

void TrayWindow::OnDestroy() {
  DeleteTrayIcon(*context_.tray);
  ::PostQuitMessage(0);
  EndProcess();
}

void TrayWindow::OnEndSession() { EndProcess(); }

void RunTrayThread(const TrayContext& context) {
  // A window of the class already exists, so this instance adopts its handle and asks it to show
  // its icon rather than creating a second window.
  HWND existing = ::FindWindowA(kTrayWindowClass, nullptr);
  if (existing != nullptr) {
    context.tray->window = existing;
    ::SendMessageA(existing, kShowIconMessage, 0, 0);
    return;
  }
  const char* class_name = context.tray->class_name;
  // A failed registration is only reported; creation is still tried, and only its failure stops
  // the thread.
  if (!desktop::Window::Register(context.instance, class_name)) {
    desktop::ShowError(kRegisterFailedCaption, class_name);
  }
  TrayWindow window(context);
  if (!window.Create(context.instance, class_name, class_name, WS_POPUP)) {
    desktop::ShowError(kCreateFailedCaption, class_name);
    return;
  }
  desktop::Window::RunMessageLoop();
  // This is reached after PostQuitMessage from Exit. The icon is removed before the process ends.
  DeleteTrayIcon(*context.tray);
  EndProcess();
}

void EndRunningInstances() {
  HWND last = nullptr;
  int tries = 0;
  // The loop runs while any window of the class remains. tries counts consecutive finds of the
  // same handle, and a new handle resets it to 0, so one window that stays is given up on after
  // kEndInstanceTries finds.
  for (HWND window; (window = ::FindWindowA(kTrayWindowClass, nullptr)) != nullptr;) {
    tries = window == last ? tries + 1 : 0;
    if (tries >= kEndInstanceTries) return;
    // The same window again: its process may still be ending; give it time.
    if (tries > 0) ::Sleep(kEndInstanceRetryMs);
    last = window;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(window, WM_DESTROY, 0, 0, SMTO_NORMAL, kEndInstanceTimeoutMs, &ignored);
  }
}

}  // namespace qx::memcheck
