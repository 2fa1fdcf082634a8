// Command line of qxmemctl.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::memctl {

enum class Command {
  kNone,
  kStatus,         // is the scanner watching?
  kStart,          // resume watching
  kStop,           // pause watching
  kShowIcon,       // add the notification-area icon
  kTerminate,      // end every running scanner
  kNextDetection,  // one request on the notification pipe
  kWatch,          // poll the pipe and print each detection
};

struct Options {
  Command command = Command::kNone;
  bool json = false;    // --json (next-detection, watch)
  uint32_t count = 0;   // --count N (watch): stop after N detections; 0: until interrupted
  bool help = false;
};

// Parses argv[1..]. On a bad command line returns false and sets *error to
// a message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

const char* UsageText();

}  // namespace qx::memctl
