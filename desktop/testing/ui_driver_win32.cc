// Finding windows and driving their controls: texts, check boxes, buttons,
// keys and message boxes.
#include "desktop/testing/ui_driver_win32.h"

#include "common/port/wide_win32.h"

namespace qx::ui_driver {
namespace {

constexpr int kMessageBoxTextId = 0xFFFF;
constexpr char kDialogClass[] = "#32770";

std::string ClassNameOf(HWND hwnd) {
  char name[256] = {};
  const int n = GetClassNameA(hwnd, name, sizeof name);
  return std::string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

// GetWindowText reads a top-level window's caption without sending a
// message to a window of another process, which is what we want for
// captions and never hangs on a busy target.
std::string CaptionOf(HWND hwnd) {
  char text[512] = {};
  const int n = GetWindowTextA(hwnd, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

bool Matches(const WindowQuery& query, HWND hwnd) {
  if (query.visible_only && !IsWindowVisible(hwnd)) return false;
  if (query.process_id != 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != query.process_id) return false;
  }
  if (!query.class_name.empty() && ClassNameOf(hwnd) != query.class_name) return false;
  if (!query.caption.empty() && CaptionOf(hwnd) != query.caption) return false;
  return true;
}

struct FindState {
  const WindowQuery* query;
  HWND found;
};

BOOL CALLBACK FindProc(HWND hwnd, LPARAM param) {
  auto* state = reinterpret_cast<FindState*>(param);
  if (!Matches(*state->query, hwnd)) return TRUE;
  state->found = hwnd;
  return FALSE;
}

struct ListState {
  DWORD process_id;  // 0: every window
  std::vector<WindowInfo>* out;
};

BOOL CALLBACK ListProc(HWND hwnd, LPARAM param) {
  auto* state = reinterpret_cast<ListState*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (state->process_id == 0 || pid == state->process_id) state->out->push_back(DescribeWindow(hwnd));
  return TRUE;
}

struct BoxSearch {
  const std::string& caption;
  DWORD process_id;
  MessageBoxInfo* box;
  bool found;
};

// Declared here, defined with the message-box functions below.
BOOL CALLBACK FindMessageBoxProc(HWND hwnd, LPARAM param);

bool SendWithTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
  DWORD_PTR value = 0;
  if (!SendMessageTimeoutA(hwnd, message, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &value)) return false;
  if (result) *result = value;
  return true;
}

}  // namespace

// --- finding windows ---------------------------------------------------------

HWND FindTopWindow(const WindowQuery& query) {
  FindState state{&query, nullptr};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

HWND WaitForTopWindow(const WindowQuery& query, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND hwnd = FindTopWindow(query)) return hwnd;
    if (GetTickCount() - start >= timeout_ms) return nullptr;
    Sleep(kPollMs);
  }
}

bool WaitUntilGone(HWND hwnd, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (IsWindow(hwnd)) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(kPollMs);
  }
  return true;
}

WindowInfo DescribeWindow(HWND hwnd) {
  WindowInfo info;
  info.hwnd = hwnd;
  info.class_name = ClassNameOf(hwnd);
  info.caption = CaptionOf(hwnd);
  info.thread_id = GetWindowThreadProcessId(hwnd, &info.process_id);
  if (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) info.control_id = GetDlgCtrlID(hwnd);
  info.visible = IsWindowVisible(hwnd) != FALSE;
  return info;
}

std::vector<WindowInfo> ListProcessWindows(DWORD process_id) {
  std::vector<WindowInfo> out;
  ListState state{process_id, &out};
  EnumWindows(ListProc, reinterpret_cast<LPARAM>(&state));
  return out;
}

std::vector<WindowInfo> ListChildWindows(HWND parent) {
  std::vector<WindowInfo> out;
  ListState state{0, &out};
  EnumChildWindows(parent, ListProc, reinterpret_cast<LPARAM>(&state));
  return out;
}

HWND FindControl(HWND dialog, int control_id) {
  if (HWND direct = GetDlgItem(dialog, control_id)) return direct;
  for (const WindowInfo& child : ListChildWindows(dialog)) {
    if (child.control_id == control_id) return child.hwnd;
  }
  return nullptr;
}

HWND WaitForControl(HWND dialog, int control_id, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND hwnd = FindControl(dialog, control_id)) return hwnd;
    if (!IsWindow(dialog) || GetTickCount() - start >= timeout_ms) return nullptr;
    Sleep(kPollMs);
  }
}

// --- texts, check boxes, buttons ---------------------------------------------

bool ReadText(HWND hwnd, std::string* text) {
  // Read through the wide messages and given as UTF-8, so that every
  // character shows as the window holds it.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) return false;
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied)) {
    return false;
  }
  buffer.resize(copied < buffer.size() ? static_cast<size_t>(copied) : buffer.size() - 1);
  *text = port::Narrow(buffer);
  return true;
}

std::string TextOf(HWND hwnd) {
  std::string text;
  return ReadText(hwnd, &text) ? text : std::string();
}

std::string ControlText(HWND dialog, int control_id) {
  HWND control = FindControl(dialog, control_id);
  return control ? TextOf(control) : std::string();
}

bool SetText(HWND hwnd, const std::string& text) {
  DWORD_PTR result = 0;
  return SendWithTimeout(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &result) && result != 0;
}

int CheckState(HWND check_box) {
  DWORD_PTR state = 0;
  if (!SendWithTimeout(check_box, BM_GETCHECK, 0, 0, &state)) return -1;
  return static_cast<int>(state);
}

bool SetCheck(HWND check_box, bool checked) {
  const int wanted = checked ? BST_CHECKED : BST_UNCHECKED;
  // A three-state box needs up to two clicks to come round.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int state = CheckState(check_box);
    if (state == wanted) return true;
    if (state < 0 || !SendWithTimeout(check_box, BM_CLICK, 0, 0, nullptr)) return false;
  }
  if (CheckState(check_box) == wanted) return true;
  // Not an automatic box (or clicks do not reach it): set the state and let
  // the owner hear about it as from a click.
  if (!SendWithTimeout(check_box, BM_SETCHECK, static_cast<WPARAM>(wanted), 0, nullptr)) return false;
  HWND parent = GetParent(check_box);
  if (parent) {
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(check_box), BN_CLICKED),
                 reinterpret_cast<LPARAM>(check_box));
  }
  return CheckState(check_box) == wanted;
}

bool PressButton(HWND dialog, int control_id) {
  HWND button = GetDlgItem(dialog, control_id);
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control_id), BN_CLICKED),
                      reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool ClickButton(HWND button) { return PostMessageA(button, BM_CLICK, 0, 0) != FALSE; }

bool PressKey(HWND window, UINT virtual_key) {
  const UINT scan = MapVirtualKeyA(virtual_key, 0 /* MAPVK_VK_TO_VSC */);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  // The focus can move while the dialog settles (the handle read may be
  // gone by the time of the post): it is asked again for a while, and last
  // the key goes to the window itself.
  for (int attempt = 0; attempt < 40; ++attempt) {
    HWND target = window;
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) return false;  // the window is gone
    if (attempt < 39 && GetGUIThreadInfo(thread, &gui) && gui.hwndFocus) target = gui.hwndFocus;
    if (PostMessageA(target, WM_KEYDOWN, virtual_key, down) != FALSE) {
      // The press is what acts (Escape may end the dialog before the
      // release is posted, and then the release has nowhere to go).
      PostMessageA(target, WM_KEYUP, virtual_key, up);
      return true;
    }
    Sleep(kPollMs);
  }
  return false;
}

bool PostClose(HWND hwnd) { return PostMessageA(hwnd, WM_CLOSE, 0, 0) != FALSE; }

bool IsEnabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }

// --- message boxes -----------------------------------------------------------

namespace {

BOOL CALLBACK FindMessageBoxProc(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  WindowQuery query;
  query.class_name = kDialogClass;
  query.caption = search->caption;
  query.process_id = search->process_id;
  if (!Matches(query, hwnd) || !ReadMessageBox(hwnd, search->box)) return TRUE;
  search->found = true;
  return FALSE;
}

}  // namespace

bool ReadMessageBox(HWND hwnd, MessageBoxInfo* box) {
  if (ClassNameOf(hwnd) != kDialogClass) return false;
  HWND text = GetDlgItem(hwnd, kMessageBoxTextId);
  if (!text) return false;
  MessageBoxInfo info;
  info.hwnd = hwnd;
  info.caption = CaptionOf(hwnd);
  if (!ReadText(text, &info.text)) return false;
  for (const WindowInfo& child : ListChildWindows(hwnd)) {
    if (child.class_name != "Button" || !child.visible) continue;
    info.buttons.push_back(child.control_id);
  }
  *box = std::move(info);
  return true;
}

bool WaitForMessageBox(const std::string& caption, DWORD process_id, MessageBoxInfo* box, DWORD timeout_ms) {
  BoxSearch search{caption, process_id, box, false};
  const DWORD start = GetTickCount();
  for (;;) {
    EnumWindows(FindMessageBoxProc, reinterpret_cast<LPARAM>(&search));
    if (search.found) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(kPollMs);
  }
}

bool AnswerMessageBox(HWND hwnd, int button_id, DWORD timeout_ms) {
  MessageBoxInfo box;
  if (!ReadMessageBox(hwnd, &box)) return false;
  bool offered = false;
  for (int id : box.buttons) offered = offered || id == button_id;
  if (!offered || !PressButton(hwnd, button_id)) return false;
  return WaitUntilGone(hwnd, timeout_ms);
}

}  // namespace qx::ui_driver
