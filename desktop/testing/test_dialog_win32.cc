// The UI test driver's test dialog (see test_dialog.h).
//
// Dialog IDD_QX_DRIVER_TEST: "Show &Box" asks a question in a message
// box (caption kBoxCaption) and shows the answer's id as "answer: N";
// "Open &Inner" opens a nested modal dialog; every BN_CLICKED of the check
// box counts in "clicks: N". The rich edit holds kRichText with its labels
// italic maroon, the name after the first label bold red and the rest navy
// Verdana. The list view (check boxes, three columns, an image list of
// three colours) holds kListRows; a click on a column heading shows
// "column: N (clicks K)". On OK or Cancel it writes "result=", "edit=",
// "check=", "answer=", "clicks=" and "list_checked=" (the checked rows,
// comma-separated) lines to the result file.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/testing/test_dialog.h"
#include "desktop/testing/test_dialog_res.h"

namespace {

constexpr char kBoxCaption[] = "Driver Test Box";
constexpr char kBoxText[] = "Answer the driver's question?";
constexpr char kRichText[] = "Pest Found: Sample.Pest\nCategory: Test sample";
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kMaroon = RGB(128, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// One list row. image indexes the three-colour image list, and data becomes the item's lParam,
// where 0 means none is set.
struct ListRowText {
  const char* name;
  const char* kind;
  const char* note;
  int image;
  LPARAM data;
};
const ListRowText kListRows[] = {
    {"alpha", "first", "with data", 0, 11},
    {"beta", "second", "", 1, 22},
    {"gamma", "", "no data", 2, 0},
};
constexpr int kLongNoteRow = 3;  // a fourth row, "delta", whose note is 300 'x'

// Per-dialog state, reached through DWLP_USER. answer stays "none" until the message box has been
// shown.
struct DialogState {
  const char* result_path = nullptr;
  int clicks = 0;
  int column_clicks = 0;
  std::string answer = "none";
};

// Selects [begin, end) and applies face, colour, bold, italic and underline. All three effects are
// in the mask, so any not named in effects is turned off. A begin of 0 with an end of -1 selects
// the whole text.
void Format(HWND rich, LONG begin, LONG end, DWORD effects, COLORREF color) {
  CHARRANGE range{begin, end};
  SendMessageA(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_FACE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  format.dwEffects = effects;
  format.crTextColor = color;
  std::strcpy(format.szFaceName, "Verdana");
  SendMessageA(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void FillRichText(HWND dialog) {
  HWND rich = GetDlgItem(dialog, IDC_QX_RICH);
  SetWindowTextA(rich, kRichText);
  // Offsets come from this copy. name_at is 12 and category_at is 24, right after the single break
  // character at 23.
  const std::string text = "Pest Found: Sample.Pest\rCategory: Test sample";  // one character per break
  const LONG name_at = static_cast<LONG>(text.find("Sample.Pest"));
  const LONG category_at = static_cast<LONG>(text.find("Category:"));
  // Order matters. The whole text is first set plain navy, then the labels and the name are
  // overlaid; the other order would paint everything navy.
  Format(rich, 0, -1, 0, kNavy);
  Format(rich, 0, static_cast<LONG>(std::strlen("Pest Found:")), CFE_ITALIC, kMaroon);
  Format(rich, name_at, name_at + static_cast<LONG>(std::strlen("Sample.Pest")), CFE_BOLD, kRed);
  Format(rich, category_at, category_at + static_cast<LONG>(std::strlen("Category:")), CFE_ITALIC, kMaroon);
  CHARRANGE none{0, 0};
  // Leaves the caret at the start with nothing selected.
  SendMessageA(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

HBITMAP SolidBitmap(COLORREF color) {
  DWORD pixels[16 * 16];
  // Each 32-bit pixel is read as 0x00RRGGBB, the reverse of COLORREF's 0x00BBGGRR, so the channels
  // are repacked.
  for (DWORD& pixel : pixels) pixel = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
  return CreateBitmap(16, 16, 1, 32, pixels);
}

void FillList(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_QX_LIST);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 3, 3);
  for (COLORREF color : {RGB(0, 160, 0), RGB(230, 190, 0), RGB(200, 0, 0)}) {
    HBITMAP bitmap = SolidBitmap(color);
    ImageList_Add(images, bitmap, nullptr);
    // ImageList_Add copies the bitmap, so the bitmap can be deleted right away.
    DeleteObject(bitmap);
  }
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  const struct {
    const char* heading;
    int width;
  } columns[] = {{"Name", 90}, {"Kind", 70}, {"Note", 120}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<char*>(columns[i].heading);
    column.cx = columns[i].width;
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  // Sets the text of column sub on a row that already exists.
  auto set_text = [list](int row, int sub, const char* text) {
    LVITEMA item{};
    item.iSubItem = sub;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  };
  const std::string long_note(300, 'x');
  // Rows 0 to 2 come from kListRows. Row 3 is "delta", with no kind, a 300-character note and
  // lParam 44. Each row is inserted at its own index, so rows appear in this order.
  for (int row = 0; row <= kLongNoteRow; ++row) {
    const bool last = row == kLongNoteRow;
    LVITEMA item{};
    // LVIF_PARAM is set only for nonzero data, so "gamma" gets no lParam.
    item.mask = LVIF_TEXT | LVIF_IMAGE | (last || kListRows[row].data != 0 ? LVIF_PARAM : 0);
    item.iItem = row;
    item.pszText = const_cast<char*>(last ? "delta" : kListRows[row].name);
    item.iImage = last ? 0 : kListRows[row].image;
    item.lParam = last ? 44 : kListRows[row].data;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    set_text(row, 1, last ? "" : kListRows[row].kind);
    set_text(row, 2, last ? long_note.c_str() : kListRows[row].note);
  }
}

std::string CheckedRows(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_QX_LIST);
  std::string rows;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    const LRESULT state = SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK);
    // The state image index is in bits 12 to 15. In a check-box list view, 1 is unchecked and 2 is
    // checked.
    if (((state & LVIS_STATEIMAGEMASK) >> 12) != 2) continue;
    // Rows 0 and 2 checked give "0,2"; with none checked the text is empty.
    rows += (rows.empty() ? "" : ",") + std::to_string(row);
  }
  return rows;
}

void WriteResult(HWND dialog, const DialogState& state, INT_PTR result) {
  if (!state.result_path) return;
  FILE* file = std::fopen(state.result_path, "w");
  if (!file) return;
  char edit[256] = {};
  // Edit text longer than 255 characters is cut to fit the buffer.
  GetDlgItemTextA(dialog, IDC_QX_EDIT, edit, sizeof edit);
  std::fprintf(file, "result=%d\nedit=%s\ncheck=%u\nanswer=%s\nclicks=%d\nlist_checked=%s\n",
               static_cast<int>(result), edit, IsDlgButtonChecked(dialog, IDC_QX_CHECK), state.answer.c_str(),
               state.clicks, CheckedRows(dialog).c_str());
  std::fclose(file);
}

INT_PTR CALLBACK InnerProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // Returning TRUE lets the system set the initial focus.
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

void OnCommand(HWND dialog, DialogState* state, int id, int code) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      // The result is written before EndDialog, while the controls can still be read.
      WriteResult(dialog, *state, id);
      EndDialog(dialog, id);
      return;
    case IDC_QX_SHOW_BOX: {
      // MessageBoxA returns the id of the button pressed: IDYES, IDNO or IDCANCEL.
      const int answer = MessageBoxA(dialog, kBoxText, kBoxCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
      state->answer = std::to_string(answer);
      SetDlgItemTextA(dialog, IDC_QX_ANSWER, ("answer: " + state->answer).c_str());
      return;
    }
    case IDC_QX_OPEN_INNER:
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_QX_DRIVER_INNER), dialog, InnerProc, 0);
      return;
    case IDC_QX_CHECK:
      // Only BN_CLICKED is counted; the check box's other notifications are ignored.
      if (code == BN_CLICKED) {
        ++state->clicks;
        SetDlgItemTextA(dialog, IDC_QX_CLICKS, ("clicks: " + std::to_string(state->clicks)).c_str());
      }
      return;
    default:
      return;
  }
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // state is null for messages that arrive before WM_INITDIALOG stores it, hence the null checks
  // below.
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // lparam is the DialogState pointer RunTestDialog passed to DialogBoxParamA.
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      SetDlgItemTextA(dialog, IDC_QX_EDIT, "initial text");
      FillRichText(dialog);
      FillList(dialog);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (state && header->idFrom == IDC_QX_LIST && header->code == LVN_COLUMNCLICK) {
        const auto* click = reinterpret_cast<const NMLISTVIEW*>(lparam);
        ++state->column_clicks;
        SetDlgItemTextA(dialog, IDC_QX_LIST_EVENT,
                        ("column: " + std::to_string(click->iSubItem) + " (clicks " +
                         std::to_string(state->column_clicks) + ")")
                            .c_str());
      }
      // Returning FALSE leaves the notification to default processing.
      return FALSE;
    }
    case WM_COMMAND:
      if (state) OnCommand(dialog, state, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_CLOSE:
      // Closing the window writes the result as Cancel, the same as the Cancel button.
      if (state) WriteResult(dialog, *state, IDCANCEL);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace qx::ui_driver {

int RunTestDialog(const char* result_path) {
  // Loading riched20.dll registers the rich edit class, which must exist before the dialog creates
  // the control.
  if (!LoadLibraryA("riched20.dll")) return 90;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  if (!InitCommonControlsEx(&controls)) return 90;
  DialogState state;
  state.result_path = result_path;
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_QX_DRIVER_TEST), nullptr,
                                         DialogProc, reinterpret_cast<LPARAM>(&state));
  // DialogBoxParamA returns -1 when the dialog cannot be created. Otherwise it returns the value
  // given to EndDialog, IDOK or IDCANCEL.
  return result < 0 ? 91 : static_cast<int>(result);
}

}  // namespace qx::ui_driver
