// Clock, message boxes and the calling process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx::port {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

enum class MessageIcon { kInformation, kWarning, kError, kQuestion };

// Shows a message box with no owner and an OK button (natively: one line on
// standard error). Tests install a sink with SetMessageSink so nothing
// blocks; a null sink restores the real box. The sink is process-wide.
using MessageSink = std::function<void(const std::string& caption, const std::string& text, MessageIcon icon)>;
void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon);
void SetMessageSink(MessageSink sink);

// Ends the calling process with exit code 0. Returns false only when the
// process cannot be opened for termination.
bool TerminateCurrentProcess();

}  // namespace qx::port
