/*
 * Routes every message box through one process-wide responder slot guarded by a mutex. Without a
 * responder, an owner-less OK box goes to port::ShowMessage and any other box goes to the native
 * box. SetMessageResponder also points the port layer's message sink at the slot, so messages from
 * common code reach the responder as OK boxes. ScriptedMessages occupies the slot for its
 * lifetime, recording each request and answering from a queue.
 */
#include "desktop/message_box.h"

#include <utility>

#include "desktop/message_box_native.h"

namespace qx::desktop {
namespace {

std::mutex& ResponderMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageResponder& Responder() {
  static MessageResponder responder;
  return responder;
}

}  // namespace

MessageAnswer FirstButton(MessageButtons buttons) {
  // kOk and kOkCancel start with OK. kYesNo and kYesNoCancel start with Yes.
  return buttons == MessageButtons::kOk || buttons == MessageButtons::kOkCancel ? MessageAnswer::kOk
                                                                                 : MessageAnswer::kYes;
}

void SetMessageResponder(MessageResponder responder) {
  // Tested before the move, which leaves responder in an unspecified state.
  const bool installed = static_cast<bool>(responder);
  {
    std::lock_guard<std::mutex> lock(ResponderMutex());
    Responder() = std::move(responder);
  }
  if (installed) {
    // The sink reads the slot on each call instead of capturing responder, so a later replacement
    // takes effect without reinstalling the sink.
    port::SetMessageSink([](const std::string& caption, const std::string& text, MessageIcon icon) {
      MessageResponder current;
      {
        std::lock_guard<std::mutex> lock(ResponderMutex());
        // Copied under the lock and called after it is released, so a responder that shows another
        // box does not block on this non-recursive mutex.
        current = Responder();
      }
      // The port's message has no owner and only an OK button, so the answer is dropped.
      if (current) current(MessageRequest{caption, text, icon, MessageButtons::kOk, nullptr});
    });
  } else {
    port::SetMessageSink(nullptr);
  }
}

MessageAnswer ShowMessageBox(const MessageRequest& request) {
  MessageResponder responder;
  {
    std::lock_guard<std::mutex> lock(ResponderMutex());
    responder = Responder();
  }
  if (responder) return responder(request);
  // Only owner-less OK boxes take the port path, which may end in the message log. Questions and
  // owned boxes need a real answer.
  if (request.buttons == MessageButtons::kOk && request.owner == nullptr) {
    port::ShowMessage(request.caption, request.text, request.icon);
    return MessageAnswer::kOk;
  }
  return internal::ShowNativeMessageBox(request);
}

void ShowError(const std::string& caption, const std::string& text, NativeWindow owner) {
  ShowMessageBox(MessageRequest{caption, text, MessageIcon::kError, MessageButtons::kOk, owner});
}

bool AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon, NativeWindow owner) {
  return ShowMessageBox(MessageRequest{caption, text, icon, MessageButtons::kYesNo, owner}) == MessageAnswer::kYes;
}

ScriptedMessages::ScriptedMessages() {
  // The lambda captures this, so the object must outlive every call. The destructor uninstalls it.
  SetMessageResponder([this](const MessageRequest& request) { return Respond(request); });
}

ScriptedMessages::~ScriptedMessages() { SetMessageResponder(nullptr); }

void ScriptedMessages::Answer(MessageAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

std::vector<MessageRequest> ScriptedMessages::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void ScriptedMessages::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
  answers_.clear();
}

MessageAnswer ScriptedMessages::Respond(const MessageRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.push_back(request);
  // With no scripted answer left, the first button is pressed, e.g. kYes for a kYesNo box.
  if (answers_.empty()) return FirstButton(request.buttons);
  const MessageAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace qx::desktop
