// Clock, message boxes, environment and the calling process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx::port {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

enum class MessageIcon { kInformation, kWarning, kError, kQuestion };

// Shows a message box with no owner and an OK button, and returns when it is
// closed. Natively the message is one line "caption: text" on standard
// error. Where it goes, first match wins:
//   1. the sink installed with SetMessageSink (process-wide, per module that
//      links the port layer);
//   2. the file named by the environment variable QX_MESSAGE_LOG: the line
//      "caption: text" is appended to it, so tests that drive a library or
//      program from outside never block on a box;
//   3. the real box (natively: standard error).
// A null sink removes the sink. Thread-safe; the sink is called outside any
// lock of this module.
using MessageSink = std::function<void(const std::string& caption, const std::string& text, MessageIcon icon)>;
void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon);
void SetMessageSink(MessageSink sink);

// Ends the calling process with exit code 0. Returns false only when the
// process cannot be opened for termination.
bool TerminateCurrentProcess();

uint32_t CurrentProcessId();

// True when this Windows program runs under wine (ntdll exports
// "wine_get_version"); always false natively. For tests and diagnostics:
// behaviour that differs under wine must be detected by probing, not by this.
bool RunningUnderWine();

// Sets (or, with an empty value, removes) an environment variable of the
// calling process so that both getenv and the OS see it. False on failure.
bool SetEnvironmentValue(const std::string& name, const std::string& value);
// The value of an environment variable, empty when unset.
std::string EnvironmentValue(const std::string& name);

}  // namespace qx::port
