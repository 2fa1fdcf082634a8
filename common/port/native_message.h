// Internal to the port layer: the platform's own message box, used by
// ShowMessage when neither a sink nor a message log is set.
#pragma once

#include <string>

#include "common/port/system.h"

namespace qx::port::internal {

void ShowNativeMessage(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace qx::port::internal
