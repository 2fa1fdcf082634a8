/*
 * Implements ShowAlertDialog. A modal desktop::Dialog subclass fills the process, file, pest name
 * and checksum fields from the PestAlert when it opens. It then turns each button into an answer
 * code passed to End, which RunModal returns. The delete-file check box changes the code that Yes
 * gives and makes No refuse with a message box, leaving the dialog open. The pest-info button
 * opens a second dialog owned by this one.
 */
#include "memcheck/alert_dialog_win32.h"

#include <string>

#include "common/port/text.h"
#include "desktop/dialog_win32.h"
#include "desktop/message_box.h"
#include "memcheck/alert_dialog_res.h"
#include "memcheck/icons_res.h"
#include "memcheck/pest_info_dialog_win32.h"
#include "memcheck/watch_services.h"

namespace qx::memcheck {
namespace {

constexpr char kRefuseNoText[] = "You can't delete the process's file without terminating the process.";

// Text of a NUL-terminated field that may lack its terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  // Scans at most N bytes, so a field filled to its end with no NUL, such as "abcd" in a char[4],
  // yields all N bytes and nothing past the array.
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// The engine's names are 8-bit (ANSI); the dialog shows UTF-8.
template <size_t N>
std::string EngineText(const char (&field)[N]) {
  return port::AnsiToUtf8(FieldText(field));
}

class AlertDialog : public desktop::Dialog {
 public:
  AlertDialog(HINSTANCE instance, const PestAlert& alert) : instance_(instance), alert_(alert) {}

 protected:
  bool OnInit() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnClose() override;

 private:
  void OnYes();
  void OnNo();
  void OnShowPestInfo();

  HINSTANCE instance_;
  // Held by reference: the alert must outlive the modal loop, which it does because
  // ShowAlertDialog keeps both for the whole RunModal call.
  const PestAlert& alert_;
};

bool AlertDialog::OnInit() {
  // One icon handle serves as both the big and the small window icon.
  HICON icon = ::LoadIconA(instance_, MAKEINTRESOURCEA(IDI_QX_PEST));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SetItemText(IDC_QX_ALERT_PROCESS, alert_.entry.base_name);
  SetItemText(IDC_QX_ALERT_FILE, alert_.entry.path);
  SetItemText(IDC_QX_ALERT_PEST, EngineText(alert_.detection.pest_name));
  // Signed, so a checksum that could not be taken (all bits set) shows as -1.
  SetItemText(IDC_QX_ALERT_PVT, std::to_string(static_cast<int32_t>(alert_.detection.file_checksum)));
  return true;
}

bool AlertDialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  switch (id) {
    case IDOK: OnYes(); return true;
    case IDCANCEL: OnNo(); return true;  // "&No" and Escape
    // Ignore-forever ends the dialog whatever the check box says.
    case IDC_QX_ALERT_IGNORE_FOREVER: End(kAlertIgnoreForever); return true;
    case IDC_QX_ALERT_SHOW_INFO: OnShowPestInfo(); return true;
    default: return false;
  }
}

bool AlertDialog::OnClose() {
  End(kAlertNo);
  return true;
}

void AlertDialog::OnYes() { End(IsChecked(IDC_QX_ALERT_DELETE_FILE) ? kAlertYesAndDelete : kAlertYes); }

void AlertDialog::OnNo() {
  if (!IsChecked(IDC_QX_ALERT_DELETE_FILE)) {
    End(kAlertNo);
    return;
  }
  // No End call follows, so after the message box the dialog stays open for another answer.
  desktop::MessageRequest refusal;
  refusal.caption = kMemoryScannerCaption;
  refusal.text = kRefuseNoText;
  refusal.icon = desktop::MessageIcon::kInformation;
  refusal.owner = hwnd();
  desktop::ShowMessageBox(refusal);
}

// The pest-info dialog gets the engine's raw 8-bit name, not the UTF-8 text shown in the pest
// field.
void AlertDialog::OnShowPestInfo() { ShowPestInfoDialog(instance_, hwnd(), FieldText(alert_.detection.pest_name).c_str()); }

}  // namespace

int32_t ShowAlertDialog(HINSTANCE instance, const PestAlert& alert) {
  AlertDialog dialog(instance, alert);
  const INT_PTR result = dialog.RunModal(instance, IDD_QX_ALERT, nullptr);
  // A negative RunModal result becomes -1; the others are the codes passed to End.
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

}  // namespace qx::memcheck
