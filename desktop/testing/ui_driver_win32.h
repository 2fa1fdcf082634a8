// UI test driver: finds and drives the windows and dialogs of a program under
// test from outside, the way a user would, for the tests of the Windows
// programs (and small helper programs that drive them). Everything works
// across processes as well as inside one: texts travel through WM_GETTEXT /
// WM_SETTEXT, buttons are pressed with posted messages (so a modal dialog in
// another process can end, or open another modal dialog, without blocking
// the driver), and rich-edit formats are read through a scratch block that
// the driver allocates inside the target process.
//
// Conventions: every wait polls (kPollMs) until its time-out and returns
// what it found or a null handle / false; nothing throws. Synchronous
// messages use SendMessageTimeout (kSendTimeoutMs) so that a hung target
// fails the call instead of hanging the test. Texts are ANSI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::ui_driver {

constexpr DWORD kPollMs = 25;
constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kDefaultWaitMs = 10000;

// --- finding windows ---------------------------------------------------------

// What to look for among the top-level windows (owned windows, dialogs and
// message boxes included). Empty strings and a zero process id match
// anything; texts compare exactly (case-sensitive).
struct WindowQuery {
  std::string class_name;   // e.g. "#32770" for dialogs and message boxes
  std::string caption;
  DWORD process_id = 0;     // only windows of this process
  bool visible_only = true; // skip hidden windows (the tray program's own is hidden)
};

struct WindowInfo {
  HWND hwnd = nullptr;
  std::string class_name;
  std::string caption;      // GetWindowText: the window's own caption
  DWORD process_id = 0;
  DWORD thread_id = 0;
  int control_id = 0;       // child windows only (GetDlgCtrlID); "no id" is -1 or 0xFFFF by template
  bool visible = false;
};

// The first top-level window that matches now, or null.
HWND FindTopWindow(const WindowQuery& query);
// Polls until a matching top-level window exists; null after timeout_ms.
HWND WaitForTopWindow(const WindowQuery& query, DWORD timeout_ms = kDefaultWaitMs);
// Polls until `hwnd` no longer exists (a dialog ended). False on time-out.
bool WaitUntilGone(HWND hwnd, DWORD timeout_ms = kDefaultWaitMs);

// The top-level windows of one process (hidden ones too), in z order.
std::vector<WindowInfo> ListProcessWindows(DWORD process_id);
// The child windows of `parent` at any depth, in z order.
std::vector<WindowInfo> ListChildWindows(HWND parent);
WindowInfo DescribeWindow(HWND hwnd);

// A direct or nested child with this control id, or null.
HWND FindControl(HWND dialog, int control_id);
// Polls until the control exists (controls made after WM_INITDIALOG).
HWND WaitForControl(HWND dialog, int control_id, DWORD timeout_ms = kDefaultWaitMs);

// --- texts, check boxes, buttons ---------------------------------------------

// The control's text through the wide WM_GETTEXT, as UTF-8 (edit, static,
// button, rich edit, and a window's caption). False when the window does
// not answer.
bool ReadText(HWND hwnd, std::string* text);
// Convenience: the text, or "" on failure.
std::string TextOf(HWND hwnd);
std::string ControlText(HWND dialog, int control_id);
// Sets the text through WM_SETTEXT (read-only edits accept it too).
bool SetText(HWND hwnd, const std::string& text);

// BM_GETCHECK: BST_UNCHECKED (0), BST_CHECKED (1), BST_INDETERMINATE (2);
// -1 when the window does not answer.
int CheckState(HWND check_box);
// Clicks the box (BM_CLICK, so the dialog sees BN_CLICKED as from a user)
// until it shows the wanted state, waiting for each click to be handled (a
// handler that opens a modal box makes this fail after kSendTimeoutMs); falls back to BM_SETCHECK plus a posted
// BN_CLICKED. True when the box ends up as wanted.
bool SetCheck(HWND check_box, bool checked);

// Posts WM_COMMAND (control_id, BN_CLICKED, the button's handle if it
// exists) to the dialog and returns at once: a modal dialog may end, or open
// another modal dialog, without blocking the caller. Works for ids without
// a control too (IDCANCEL is the Escape key and the close command). False
// when the post fails (no such window).
bool PressButton(HWND dialog, int control_id);
// Posts BM_CLICK to the button itself (it then notifies its parent).
bool ClickButton(HWND button);
// Posts a key press (WM_KEYDOWN + WM_KEYUP) to the window that has the
// keyboard focus in `window`'s thread (or to `window` when none has), so the
// dialog manager sees it as typed: VK_ESCAPE, VK_RETURN, VK_TAB... True
// when the press was posted (the release follows where it still can go).
bool PressKey(HWND window, UINT virtual_key);
// Posts WM_CLOSE (the name avoids Win32's CloseWindow, which minimises).
bool PostClose(HWND hwnd);
// True while the control is enabled.
bool IsEnabled(HWND hwnd);

// --- message boxes -----------------------------------------------------------

// The texts of a standard message box ("#32770" with its text in the static
// control 0xFFFF), and the ids of the buttons it offers (IDOK, IDYES...).
struct MessageBoxInfo {
  HWND hwnd = nullptr;
  std::string caption;
  std::string text;
  std::vector<int> buttons;
};

// Waits for a message box with this caption (empty: any) of this process
// (0: any). False on time-out; the box is left open.
bool WaitForMessageBox(const std::string& caption, DWORD process_id, MessageBoxInfo* box,
                       DWORD timeout_ms = kDefaultWaitMs);
// Reads an open box. False when `hwnd` is not a message box (no 0xFFFF text).
bool ReadMessageBox(HWND hwnd, MessageBoxInfo* box);
// Presses button_id (IDOK, IDYES, IDNO, IDCANCEL...) and waits for the box
// to close. False when the button is not on the box or the box stays.
bool AnswerMessageBox(HWND hwnd, int button_id, DWORD timeout_ms = kDefaultWaitMs);

// --- rich edit ---------------------------------------------------------------

// The text of a rich-edit control with each paragraph break as one '\n', so
// that an index into it is a character position of the control (WM_GETTEXT
// gives CR LF pairs, which the control counts as one character).
bool ReadRichText(HWND rich_edit, std::string* text);

// The character format of a range. `uniform_*` says whether the attribute is
// the same over the whole range (the control clears a mask bit otherwise);
// the value is that of the range's first character only when uniform.
struct CharFormat {
  std::string face_name;
  COLORREF color = 0;     // RGB(r, g, b)
  bool auto_color = false;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  int height_twips = 0;
  bool uniform_face = false;
  bool uniform_color = false;
  bool uniform_bold = false;
  bool uniform_italic = false;
  bool uniform_underline = false;
  bool uniform_height = false;
};

// Reads the format of the characters [begin, end) (positions as in
// ReadRichText; end == begin + 1 for one character) from a "RichEdit20A"
// (or later) control in any process: the driver allocates a scratch block
// in the control's process (VirtualAllocEx), sends EM_EXSETSEL and
// EM_GETCHARFORMAT (SCF_SELECTION) with pointers into it, reads the result
// back (ReadProcessMemory), and restores the previous selection. Needs
// PROCESS_VM_OPERATION/READ/WRITE access to the target (a test's own
// children and own process have it). False on any failure.
bool ReadCharFormat(HWND rich_edit, int32_t begin, int32_t end, CharFormat* format);

// --- list views --------------------------------------------------------------

// List views ("SysListView32") of any process. Rows and columns count from
// 0 in the list's current order; the column is the sub-item. The records the
// messages point at live in a scratch block in the control's process, laid
// out as that process expects (64- or 32-bit); same access needs as
// ReadCharFormat. Texts longer than kListTextLimit characters are cut.
constexpr int kListTextLimit = 1023;

// LVM_GETITEMCOUNT; -1 when the control does not answer.
int ListRowCount(HWND list);
// The text of (row, column); false when the control does not answer, the
// row does not exist or the target's memory cannot be reached.
bool ReadListText(HWND list, int row, int column, std::string* text);
// Convenience: the text, or "" on failure.
std::string ListText(HWND list, int row, int column);

// Everything about one row a test usually wants at once.
struct ListRow {
  std::vector<std::string> texts;  // one per column (ListColumnCount)
  int image = -1;                  // the row's image index (column 0)
  int checked = -1;                // as ListCheckState
  bool has_data = false;           // item data (lParam) non-zero
};
bool ReadListRow(HWND list, int row, ListRow* out);
// Every row, in list order; false when one cannot be read.
bool ReadListRows(HWND list, std::vector<ListRow>* rows);
// The first row whose text in column equals text exactly, or -1.
int FindListRow(HWND list, int column, const std::string& text);

// The row's check box from its state image: 1 checked, 0 unchecked, -1 when
// the row shows no box or the control does not answer. No scratch block
// needed (LVM_GETITEMSTATE).
int ListCheckState(HWND list, int row);
// Sets the check box with LVM_SETITEMSTATE, as the space bar or a click on
// the box does (the parent hears LVN_ITEMCHANGED); waits until the control
// has handled it. True when the box then shows the wanted state.
bool SetListCheck(HWND list, int row, bool checked);
// The image index of the row (LVM_GETITEM, LVIF_IMAGE).
bool ReadListImage(HWND list, int row, int* image);
// The row's item data (LVIF_PARAM), widened; the caller usually only wants
// to know whether it is zero.
bool ReadListItemData(HWND list, int row, uint64_t* data);

// The number of columns (items of the list's header control); -1 when there
// is no header or it does not answer.
int ListColumnCount(HWND list);
// A column's heading and width in pixels (LVM_GETCOLUMN).
bool ReadListColumn(HWND list, int column, std::string* heading, int* width = nullptr);
// Clicks a column heading as a user does: posts a left button down and up
// at the middle of the header item, so the header tells the list and the
// list sends LVN_COLUMNCLICK to its parent. Returns once both are posted
// (the caller waits for the effect). False when the header item's place
// cannot be read.
bool ClickListColumn(HWND list, int column);

// --- screenshots -------------------------------------------------------------

// A 24-bit picture, rows top to bottom, pixels R G B.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// Captures the whole window (frame and caption included) as it is on
// screen: has it redrawn, waits (at most 2 s) until it and its children are
// painted, then copies it from the window's DC into a DIB section, or, when
// that yields nothing, lets PrintWindow draw it there. The window should be
// visible and not covered. False on failure.
bool CaptureWindow(HWND hwnd, Image* image);
// Captures the window and writes it as a PNG file. False with a reason.
bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* error = nullptr);

}  // namespace qx::ui_driver
