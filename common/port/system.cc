// The platform-independent half of ShowMessage: the sink and the message log.
#include <cstdio>
#include <mutex>
#include <utility>

#include "common/port/native_message.h"
#include "common/port/system.h"

namespace qx::port {
namespace {

constexpr char kMessageLogVariable[] = "QX_MESSAGE_LOG";

// One mutex guards both the sink and appends to the message log, so lines from concurrent callers
// do not interleave in the file.
std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
  // Copies the sink under the lock and calls it after releasing, so a sink may itself call
  // SetMessageSink without blocking on this mutex.
  MessageSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = Sink();
  }
  if (sink) {
    sink(caption, text, icon);
    return;
  }
  const std::string log = EnvironmentValue(kMessageLogVariable);
  if (!log.empty()) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // If the log cannot be opened, the message falls through to the native box.
    if (std::FILE* f = std::fopen(log.c_str(), "ab")) {
      std::fprintf(f, "%s: %s\n", caption.c_str(), text.c_str());
      std::fclose(f);
      return;
    }
  }
  internal::ShowNativeMessage(caption, text, icon);
}

}  // namespace qx::port
