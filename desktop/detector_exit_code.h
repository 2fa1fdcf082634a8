// The keylogger detector's exit code as its callers read it: the number of
// unknown keyboard monitors it found, or kDetectorFailedExitCode when the
// check itself failed (an internal error), which no count can be.
#pragma once

#include <cstdint>

namespace qx::desktop {

// 0x7FFFFFFE: far above any number of modules a process can load, and
// positive as a signed 32-bit value.
constexpr uint32_t kDetectorFailedExitCode = 0x7FFFFFFEu;

// True when code is a count of monitors: neither the failure code nor an
// abnormal end (a system status such as 0xC0000005 reads as negative).
constexpr bool IsMonitorCount(int32_t code) {
  return code >= 0 && static_cast<uint32_t>(code) != kDetectorFailedExitCode;
}

}  // namespace qx::desktop
