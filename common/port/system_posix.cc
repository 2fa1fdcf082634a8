// POSIX side of the clock, message and process port.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "common/port/native_message.h"
#include "common/port/system.h"

namespace qx::port {

uint32_t TickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

namespace internal {

// No desktop to show a box on: one line on standard error.
void ShowNativeMessage(const std::string& caption, const std::string& text, MessageIcon /*icon*/) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace internal

bool TerminateCurrentProcess() {
  ::_exit(0);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool RunningUnderWine() { return false; }

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string EnvironmentValue(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace qx::port
