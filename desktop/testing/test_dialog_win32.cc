// The UI test driver's test dialog (see test_dialog.h).
//
// Dialog IDD_QX_DRIVER_TEST: "Show &Box" asks a question in a message
// box (caption kBoxCaption) and shows the answer's id as "answer: N";
// "Open &Inner" opens a nested modal dialog; every BN_CLICKED of the check
// box counts in "clicks: N". The rich edit holds kRichText with its labels
// italic maroon, the name after the first label bold red and the rest navy
// Verdana. On OK or Cancel it writes "result=", "edit=", "check=",
// "answer=" and "clicks=" lines to the result file.
#include <windows.h>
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

struct DialogState {
  const char* result_path = nullptr;
  int clicks = 0;
  std::string answer = "none";
};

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
  const std::string text = "Pest Found: Sample.Pest\rCategory: Test sample";  // one character per break
  const LONG name_at = static_cast<LONG>(text.find("Sample.Pest"));
  const LONG category_at = static_cast<LONG>(text.find("Category:"));
  Format(rich, 0, -1, 0, kNavy);
  Format(rich, 0, static_cast<LONG>(std::strlen("Pest Found:")), CFE_ITALIC, kMaroon);
  Format(rich, name_at, name_at + static_cast<LONG>(std::strlen("Sample.Pest")), CFE_BOLD, kRed);
  Format(rich, category_at, category_at + static_cast<LONG>(std::strlen("Category:")), CFE_ITALIC, kMaroon);
  CHARRANGE none{0, 0};
  SendMessageA(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

void WriteResult(HWND dialog, const DialogState& state, INT_PTR result) {
  if (!state.result_path) return;
  FILE* file = std::fopen(state.result_path, "w");
  if (!file) return;
  char edit[256] = {};
  GetDlgItemTextA(dialog, IDC_QX_EDIT, edit, sizeof edit);
  std::fprintf(file, "result=%d\nedit=%s\ncheck=%u\nanswer=%s\nclicks=%d\n", static_cast<int>(result), edit,
               IsDlgButtonChecked(dialog, IDC_QX_CHECK), state.answer.c_str(), state.clicks);
  std::fclose(file);
}

INT_PTR CALLBACK InnerProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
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
      WriteResult(dialog, *state, id);
      EndDialog(dialog, id);
      return;
    case IDC_QX_SHOW_BOX: {
      const int answer = MessageBoxA(dialog, kBoxText, kBoxCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
      state->answer = std::to_string(answer);
      SetDlgItemTextA(dialog, IDC_QX_ANSWER, ("answer: " + state->answer).c_str());
      return;
    }
    case IDC_QX_OPEN_INNER:
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_QX_DRIVER_INNER), dialog, InnerProc, 0);
      return;
    case IDC_QX_CHECK:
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
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      SetDlgItemTextA(dialog, IDC_QX_EDIT, "initial text");
      FillRichText(dialog);
      return TRUE;
    case WM_COMMAND:
      if (state) OnCommand(dialog, state, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_CLOSE:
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
  if (!LoadLibraryA("riched20.dll")) return 90;
  DialogState state;
  state.result_path = result_path;
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_QX_DRIVER_TEST), nullptr,
                                         DialogProc, reinterpret_cast<LPARAM>(&state));
  return result < 0 ? 91 : static_cast<int>(result);
}

}  // namespace qx::ui_driver
