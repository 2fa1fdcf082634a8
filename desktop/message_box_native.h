// Internal to the message-box seam: the platform's own box.
#pragma once

#include "desktop/message_box.h"

namespace qx::desktop {

// The first button of a set (the answer when nobody can press one).
MessageAnswer FirstButton(MessageButtons buttons);

namespace internal {
// Windows: MessageBoxA. Elsewhere: a line on standard error, first button.
MessageAnswer ShowNativeMessageBox(const MessageRequest& request);
}  // namespace internal

}  // namespace qx::desktop
