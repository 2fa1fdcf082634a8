// No desktop natively: the box becomes a line on standard error.
#include <cstdio>

#include "desktop/message_box_native.h"

namespace qx::desktop::internal {

MessageAnswer ShowNativeMessageBox(const MessageRequest& request) {
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  std::fflush(stderr);
  return FirstButton(request.buttons);
}

}  // namespace qx::desktop::internal
