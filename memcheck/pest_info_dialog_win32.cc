/*
 * Shows the engine's description of a pest in a modal dialog. ShowPestInfoDialog runs a
 * PestInfoDialog on the stack. OnInit looks the pest up by name: if it is unknown, it shows an
 * error and posts a close. Otherwise it sets the icons, puts BuildPestInfoText's result into the
 * rich edit box and paints the spans PlanPestInfoFormat finds in that same string. The engine
 * record stays held while the dialog is open and is released on close or destruction.
 */
#include "memcheck/pest_info_dialog_win32.h"

#include <cstring>
#include <string>

#include "desktop/dialog_win32.h"
#include "desktop/message_box.h"
#include "host/qxserver.h"
#include "memcheck/icons_res.h"
#include "memcheck/pest_info_dialog_res.h"
#include "memcheck/pest_info_text.h"
#include "memcheck/rich_edit_win32.h"

namespace qx::memcheck {
namespace {

constexpr char kFace[] = "Verdana";
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kMaroon = RGB(128, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr char kUnknownPestText[] = "Error retrieving pest information.";
constexpr char kUnknownPestCaption[] = "Quellix";

// The struct is zero-initialised and strncpy copies at most one byte less than face_name, so the
// face name always keeps a terminator.
rich_edit::CharFormat2A Format(COLORREF color, DWORD effects) {
  rich_edit::CharFormat2A format = {};
  format.size = sizeof(format);
  format.mask = rich_edit::kMaskEffects | rich_edit::kMaskFace;
  format.effects = effects;
  format.color = color;
  std::strncpy(format.face_name, kFace, sizeof(format.face_name) - 1);
  return format;
}

class PestInfoDialog : public desktop::Dialog {
 public:
  // A null name becomes the empty string, so pest_name_.c_str() is never null.
  explicit PestInfoDialog(const char* pest_name) : pest_name_(pest_name != nullptr ? pest_name : "") {}
  ~PestInfoDialog() override { ReleaseRecord(); }

 protected:
  bool OnInit() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnClose() override;

 private:
  void SetIcons();
  std::string BuildText() const;
  void ApplyFormats(const std::string& text);
  void SelectAndFormat(size_t start, size_t end, const rich_edit::CharFormat2A& format);
  void ReleaseRecord();

  std::string pest_name_;
  PEST_INFORMATION* record_ = nullptr;  // kept while the dialog is open
};

bool PestInfoDialog::OnInit() {
  record_ = qxFindPestByName(pest_name_.c_str());
  if (record_ == nullptr) {
    // The close is posted rather than done here, so it runs through OnClose once initialisation
    // has returned.
    desktop::ShowError(kUnknownPestCaption, kUnknownPestText);
    ::PostMessageA(hwnd(), WM_CLOSE, 0, 0);
    return true;
  }
  ::SetForegroundWindow(hwnd());
  SetIcons();
  // The same string is given to the control and to ApplyFormats, so the span positions planned
  // from it match the control's characters.
  const std::string text = BuildText();
  ::SetDlgItemTextA(hwnd(), IDC_QX_PEST_INFO_TEXT, text.c_str());
  ApplyFormats(text);
  return true;
}

void PestInfoDialog::SetIcons() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(hwnd(), GWLP_HINSTANCE));
  HICON icon = ::LoadIconA(instance, MAKEINTRESOURCEA(IDI_QX_PEST));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

std::string PestInfoDialog::BuildText() const {
  DETAILED_PEST_INFORMATION* details = nullptr;
  qxGetDetailedPestInformation(record_->pestId, &details);  // result not needed: null means no details
  std::string text = BuildPestInfoText(record_->name, details);
  // BuildPestInfoText copies the detail texts into its std::string, so the details can be freed
  // before the text is used.
  if (details != nullptr) qxDeallocateDetailedPestInformation(details);
  return text;
}

void PestInfoDialog::ApplyFormats(const std::string& text) {
  HWND box = Item(IDC_QX_PEST_INFO_TEXT);
  // The whole text is made navy first. The spans are then applied in plan order on top of it, and
  // a later span overrides an earlier one where they overlap.
  rich_edit::CharFormat2A whole = Format(kNavy, 0);
  ::SendMessageA(box, rich_edit::kSetCharFormat, rich_edit::kScopeAll, reinterpret_cast<LPARAM>(&whole));
  const rich_edit::CharFormat2A label = Format(kMaroon, rich_edit::kEffectItalic);
  const rich_edit::CharFormat2A highlight = Format(kRed, rich_edit::kEffectBold);
  for (const PestInfoSpan& span : PlanPestInfoFormat(text)) {
    SelectAndFormat(span.start, span.end, span.kind == PestInfoSpanKind::kLabel ? label : highlight);
  }
  // Collapses the selection to position 0, so no formatted span is left selected when the dialog
  // shows.
  rich_edit::CharRange none = {0, 0};
  ::SendMessageA(box, rich_edit::kSetSelection, 0, reinterpret_cast<LPARAM>(&none));
}

void PestInfoDialog::SelectAndFormat(size_t start, size_t end, const rich_edit::CharFormat2A& format) {
  HWND box = Item(IDC_QX_PEST_INFO_TEXT);
  // The text is at most kPestInfoTextCapacity characters: positions fit a LONG.
  rich_edit::CharRange range = {static_cast<LONG>(start), static_cast<LONG>(end)};
  ::SendMessageA(box, rich_edit::kSetSelection, 0, reinterpret_cast<LPARAM>(&range));
  // A local copy is passed because the message takes a non-const pointer to the format.
  rich_edit::CharFormat2A copy = format;
  ::SendMessageA(box, rich_edit::kSetCharFormat, rich_edit::kScopeSelection, reinterpret_cast<LPARAM>(&copy));
}

bool PestInfoDialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  // Other commands return false and are left to the base dialog.
  if (id != IDOK && id != IDCANCEL) return false;
  ::PostMessageA(hwnd(), WM_CLOSE, 0, 0);
  return true;
}

bool PestInfoDialog::OnClose() {
  End(0);
  // The destructor calls ReleaseRecord again. That second call does nothing because record_ is set
  // to null here.
  ReleaseRecord();
  return true;
}

void PestInfoDialog::ReleaseRecord() {
  if (record_ != nullptr) qxDeallocatePestInformation(record_);
  record_ = nullptr;
}

}  // namespace

void ShowPestInfoDialog(HINSTANCE instance, HWND owner, const char* pest_name) {
  PestInfoDialog dialog(pest_name);
  dialog.RunModal(instance, IDD_QX_PEST_INFO, owner);
}

}  // namespace qx::memcheck
