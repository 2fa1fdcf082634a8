/*
 * Wraps Win32 dialogs and windows in C++ objects. RunModal and Create pass this as the creation
 * parameter. The static procedures store it in GWLP_USERDATA on the first message that carries it
 * (WM_INITDIALOG or WM_NCCREATE) and read it back for every later message. Dialog::Dispatch sends
 * messages to virtual handlers whose defaults end the dialog on OK, Cancel or close. Window gives
 * every message to OnMessage and falls back to DefWindowProcA. Both procedures catch handler
 * exceptions so none reaches the system's code.
 */
#include "desktop/dialog_win32.h"

#include <string_view>
#include <vector>

#include "common/port/wide_win32.h"

namespace qx::desktop {
namespace {

// Messages whose answer a dialog procedure returns itself instead of
// through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return true;
    default:
      return false;
  }
}

}  // namespace

INT_PTR Dialog::RunModal(HINSTANCE instance, int resource_id, HWND owner) {
  // Blocks until the dialog ends and returns its result, or -1 when the dialog cannot be made.
  return ::DialogBoxParamA(instance, MAKEINTRESOURCEA(resource_id), owner, &Dialog::Procedure,
                           reinterpret_cast<LPARAM>(this));
}

std::string Dialog::ItemText(int id) const {
  HWND item = Item(id);
  if (item == nullptr) return "";
  const int length = ::GetWindowTextLengthW(item);
  // An empty string for a missing item or empty text.
  if (length <= 0) return "";
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  const int n = ::GetWindowTextW(item, buffer.data(), static_cast<int>(buffer.size()));
  // The length is only a starting size; n, the count actually copied, decides what is narrowed
  // from UTF-16.
  return port::Narrow(std::wstring_view(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0));
}

void Dialog::SetItemText(int id, const std::string& text) {
  ::SetDlgItemTextW(hwnd_, id, port::Widen(text).c_str());
}

bool Dialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  // OK and Cancel end the dialog with their own id as the result.
  if (id == IDOK || id == IDCANCEL) {
    End(id);
    return true;
  }
  return false;
}

bool Dialog::OnClose() {
  // Closing the window counts as Cancel.
  End(IDCANCEL);
  return true;
}

bool Dialog::OnMessage(UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/, INT_PTR* /*result*/) { return false; }

INT_PTR Dialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: return OnInit() ? TRUE : FALSE;
    case WM_COMMAND: return OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)) ? TRUE : FALSE;
    case WM_CLOSE: return OnClose() ? TRUE : FALSE;
    default: {
      INT_PTR result = 0;
      // Unhandled: FALSE leaves the message to the dialog manager's default.
      if (!OnMessage(message, wparam, lparam, &result)) return FALSE;
      // For these messages the returned value is the answer itself. For the others the answer goes
      // in DWLP_MSGRESULT, and TRUE says it was handled.
      if (ReturnsDirectly(message)) return result;
      ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
  }
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<Dialog*>(lparam);
    // hwnd_ is set before OnInit runs, so OnInit can already reach its items.
    dialog->hwnd_ = hwnd;
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
  } else {
    dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Messages sent before WM_INITDIALOG (WM_SETFONT, …) find no object yet.
  if (dialog == nullptr) return FALSE;
  // No exception may leave the procedure into system code; a throwing handler counts as unhandled.
  try {
    return dialog->Dispatch(message, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

bool Window::Register(HINSTANCE instance, const char* class_name, HICON icon) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Window::Procedure;
  window_class.hInstance = instance;
  window_class.hIcon = icon;
  window_class.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // The class background takes a system colour as COLOR_WINDOW + 1 cast to a brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = class_name;
  if (::RegisterClassExA(&window_class) != 0) return true;
  // An already registered class counts as success, so Register may be called once per window.
  return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool Window::Create(HINSTANCE instance, const char* class_name, const char* title, DWORD style, DWORD ex_style,
                    HWND parent, int x, int y, int width, int height) {
  return ::CreateWindowExA(ex_style, class_name, title, style, x, y, width, height, parent, nullptr, instance, this) !=
         nullptr;
}

int Window::RunMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = ::GetMessageA(&message, nullptr, 0, 0)) != 0) {
    // GetMessageA gives 0 on WM_QUIT, ending the loop with its wParam as the exit code, and -1 on
    // error.
    if (got == -1) return -1;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = nullptr;
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    // WM_NCCREATE carries the this pointer that Create passed as the last argument of
    // CreateWindowExA.
    window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  } else {
    window = reinterpret_cast<Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Messages before WM_NCCREATE find no object and get default handling.
  if (window == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  bool handled = false;
  try {
    handled = window->OnMessage(message, wparam, lparam, &result);
  } catch (...) {
    handled = false;  // treated as not handled
  }
  // Unhandled or throwing messages get the default answer.
  if (!handled) result = ::DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The window is gone: later messages (there should be none) must not
    // reach the object, which may go away now.
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
  }
  return result;
}

}  // namespace qx::desktop
