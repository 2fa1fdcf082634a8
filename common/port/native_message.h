// The platform's own message box: used by ShowMessage when neither a sink
// nor a message log is set, and (the icon's flag) by the desktop programs'
// boxes, so both show an icon the same way.
#pragma once

#include <string>

#include "common/port/system.h"

namespace qx::port::internal {

void ShowNativeMessage(const std::string& caption, const std::string& text, MessageIcon icon);

#ifdef _WIN32
// The message box style flag (MB_ICON...) of an icon.
unsigned MessageIconFlag(MessageIcon icon);
#endif

}  // namespace qx::port::internal
