// The real message box.
#include <windows.h>

#include "common/port/wide_win32.h"
#include "desktop/message_box_native.h"

namespace qx::desktop::internal {
namespace {

UINT IconFlag(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return MB_ICONINFORMATION;
    case MessageIcon::kWarning: return MB_ICONWARNING;
    case MessageIcon::kError: return MB_ICONERROR;
    case MessageIcon::kQuestion: return MB_ICONQUESTION;
  }
  return 0;
}

UINT ButtonFlag(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk: return MB_OK;
    case MessageButtons::kOkCancel: return MB_OKCANCEL;
    case MessageButtons::kYesNo: return MB_YESNO;
    case MessageButtons::kYesNoCancel: return MB_YESNOCANCEL;
  }
  return MB_OK;
}

}  // namespace

MessageAnswer ShowNativeMessageBox(const MessageRequest& request) {
  // Texts are UTF-8: shown through the wide call, every character as it is.
  const int answer = ::MessageBoxW(static_cast<HWND>(request.owner), port::Widen(request.text).c_str(),
                                   port::Widen(request.caption).c_str(),
                                   ButtonFlag(request.buttons) | IconFlag(request.icon) |
                                       (request.system_modal ? MB_SYSTEMMODAL : 0u));
  switch (answer) {
    case IDOK: return MessageAnswer::kOk;
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    default: return MessageAnswer::kCancel;  // IDCANCEL, or the box failed
  }
}

}  // namespace qx::desktop::internal
