// Dialog and window bases of the desktop programs (Windows only). One static
// procedure per kind stores the object's `this` with the window when the
// window is made (WM_INITDIALOG for dialogs, WM_NCCREATE for windows) and
// dispatches each message to a small virtual handler. No exception leaves a
// procedure: one that escapes a handler is caught there and the message is
// treated as not handled.
#pragma once

#include <windows.h>

#include <string>

namespace qx::desktop {

// A dialog from a resource template. Subclasses override the handlers they
// need; a handler returns true when it handled the message.
class Dialog {
 public:
  Dialog() = default;
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally (DialogBoxParamA) and returns the value passed to
  // End, or -1 when the dialog could not be created.
  INT_PTR RunModal(HINSTANCE instance, int resource_id, HWND owner);

  HWND hwnd() const { return hwnd_; }
  HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
  void End(INT_PTR result) { ::EndDialog(hwnd_, result); }

  // A control's text as UTF-8, and set from UTF-8, through the wide calls:
  // every character shows as it is, whatever the system's code page.
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  bool IsChecked(int id) const { return ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
  void SetChecked(int id, bool checked) { ::CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED); }

 protected:
  // WM_INITDIALOG. Return true to let the system set the focus.
  virtual bool OnInit() { return true; }
  // WM_COMMAND: control or menu id, notification code, control window.
  // The default ends the dialog with IDOK / IDCANCEL for those two ids.
  virtual bool OnCommand(int id, int code, HWND control);
  // WM_CLOSE. The default ends the dialog with IDCANCEL.
  virtual bool OnClose();
  // Any other message. *result is the procedure's answer: returned as it is
  // for the WM_CTLCOLOR* family and the few others that answer directly,
  // else set as DWLP_MSGRESULT.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
};

// A window of a class registered through Window::Register, such as the
// hidden tray and watch windows. The object must outlive its window, or at
// least its last message: after WM_NCDESTROY the window no longer reaches it.
class Window {
 public:
  Window() = default;
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers class_name with the shared procedure: no class style, arrow
  // cursor, the given icon (none by default), the window-colour background, no menu. False on
  // failure (a class already registered by this program counts as success).
  static bool Register(HINSTANCE instance, const char* class_name, HICON icon = nullptr);

  // Creates the window (CreateWindowExA with this object as the creation
  // parameter); by default at the default position with zero size, as the
  // hidden windows are. False on failure.
  bool Create(HINSTANCE instance, const char* class_name, const char* title, DWORD style, DWORD ex_style = 0,
              HWND parent = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int width = 0, int height = 0);
  HWND hwnd() const { return hwnd_; }

  // Runs the calling thread's message loop until WM_QUIT; returns its code.
  static int RunMessageLoop();

 protected:
  // Every message after WM_NCCREATE. Return true with *result set when
  // handled; unhandled messages go to DefWindowProcA.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
};

}  // namespace qx::desktop
