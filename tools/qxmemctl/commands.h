// What each qxmemctl command does, over a ScannerLink that reaches the
// running memory scanner (its window and its notification pipe). The
// Windows program supplies the real link; tests a fake one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "memcheck/pest_notification.h"
#include "tools/qxmemctl/options.h"

namespace qx::memctl {

// Exit codes (see UsageText).
constexpr int kExitOk = 0;
constexpr int kExitNegative = 1;    // status: stopped; next-detection: nothing queued
constexpr int kExitUsage = 2;
constexpr int kExitNotRunning = 3;
constexpr int kExitFailed = 4;
constexpr int kExitUntrusted = 5;   // the pipe is served by another program

enum class LinkResult {
  kOk,
  kNotRunning,  // no window of the scanner's class / no pipe to connect to
  kFailed,      // the scanner did not answer in time, or answered wrongly
  kUntrusted,   // the pipe is served by a program that is not the suite's scanner
};

class ScannerLink {
 public:
  virtual ~ScannerLink() = default;
  // Sends a control message to the scanner's window; *result is its answer.
  virtual LinkResult SendControl(uint32_t message, intptr_t* result) = 0;
  // Sends WM_DESTROY to every scanner window until none is left; *ended is
  // how many windows went away. kFailed when one stays.
  virtual LinkResult EndInstances(int* ended) = 0;
  // One request on the notification pipe. kOk with *has_record false when
  // nothing was queued. *detail says what went wrong on kFailed, and which
  // program serves the pipe on kUntrusted (nothing is read from it then).
  virtual LinkResult RequestDetection(bool* has_record, memcheck::DecodedNotification* record,
                                      std::string* detail) = 0;
  // Pest name and path as UTF-8 (they come in the scanner's ANSI code page).
  virtual std::string ToUtf8(const std::string& text) { return text; }
  // True once the user asked to stop (watch).
  virtual bool Interrupted() = 0;
  // Waits ms milliseconds, or less when interrupted.
  virtual void Pause(uint32_t ms) = 0;
};

// Runs the command of options (not help). Results go to out, one line each,
// errors and notices to err prefixed "qxmemctl: ". Returns the exit code.
int RunCommand(const Options& options, ScannerLink& link, std::ostream& out, std::ostream& err);

}  // namespace qx::memctl
