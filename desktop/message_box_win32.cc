// The real message box.
#include <windows.h>

#include "common/port/native_message.h"
#include "common/port/wide_win32.h"
#include "desktop/message_box_native.h"

namespace qx::desktop::internal {
namespace {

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
                                   ButtonFlag(request.buttons) | port::internal::MessageIconFlag(request.icon) |
                                       (request.system_modal ? MB_SYSTEMMODAL : 0u));
  switch (answer) {
    case IDOK: return MessageAnswer::kOk;
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    default: return MessageAnswer::kCancel;  // IDCANCEL, or the box failed
  }
}

}  // namespace qx::desktop::internal
