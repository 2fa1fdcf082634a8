// Message boxes and questions of the desktop programs, through one seam.
// Programs call ShowMessageBox; on Windows that is the real message box
// (MessageBoxA, so UI tests find it as a window). Unit tests install a
// MessageResponder (ScriptedMessages below) that sees every box and gives the
// answers; the same responder also receives what common code shows through
// port::ShowMessage, so one recorder sees every message of the process.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/port/system.h"

namespace qx::desktop {

using port::MessageIcon;

// An owner window (HWND on Windows), or null.
using NativeWindow = void*;

enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };

// The button pressed; the values are the system's answer codes.
enum class MessageAnswer { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

struct MessageRequest {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kInformation;
  MessageButtons buttons = MessageButtons::kOk;
  NativeWindow owner = nullptr;
  // Stays above every window of every program until answered (Windows:
  // MB_SYSTEMMODAL); ignored elsewhere.
  bool system_modal = false;
};

// Shows the box and returns the answer. Where it goes, first match wins:
//   1. the responder installed with SetMessageResponder (only tests install
//      one, in their own process);
//   2. an OK box without owner: port::ShowMessage (its sink, the message log
//      QX_MESSAGE_LOG, or the real box), answer kOk: it asks nothing;
//   3. the real box (natively: a line on standard error, first button).
// Nothing outside the process answers a question: no environment variable
// or setting stands in for the user. Thread-safe; the responder is called
// outside any lock of this module.
MessageAnswer ShowMessageBox(const MessageRequest& request);

// Shorthands for the two common shapes.
void ShowError(const std::string& caption, const std::string& text, NativeWindow owner = nullptr);
bool AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon, NativeWindow owner = nullptr);

// Process-wide test seam. A null responder removes it. Installing one also
// installs a port::SetMessageSink that forwards to it (as an OK box without
// owner); removing it removes that sink.
using MessageResponder = std::function<MessageAnswer(const MessageRequest&)>;
void SetMessageResponder(MessageResponder responder);

// For tests: records every box while alive and answers from a queue (the
// first button when the queue is empty). Installs itself as the responder;
// restores no responder when destroyed. Thread-safe.
class ScriptedMessages {
 public:
  ScriptedMessages();
  ~ScriptedMessages();
  ScriptedMessages(const ScriptedMessages&) = delete;
  ScriptedMessages& operator=(const ScriptedMessages&) = delete;

  void Answer(MessageAnswer answer);  // queued for the next box
  std::vector<MessageRequest> shown() const;
  void Clear();

 private:
  MessageAnswer Respond(const MessageRequest& request);

  mutable std::mutex mutex_;
  std::deque<MessageAnswer> answers_;
  std::vector<MessageRequest> shown_;
};

}  // namespace qx::desktop
