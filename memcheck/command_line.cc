#include "memcheck/command_line.h"

#include <cstring>

#include "common/port/text.h"

namespace qx::memcheck {
namespace {

bool SameTextIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Sets one of the three mutually exclusive action flags, counting a warning
// when any of them was already set.
void SetExclusiveFlag(CommandLine* result, uint8_t* flag) {
  const desktop::MemScannerOptions& o = result->options;
  if (o.remove != 0 || o.quarantine != 0 || o.ignore != 0) ++result->mutually_exclusive_warnings;
  *flag = 1;
}

// Appends argument and its blank when both fit beside the terminator; once
// one has not fitted, later ones are dropped too, so the field keeps the
// leading arguments in their order.
// The field is 8-bit (ANSI): an argument without an exact ANSI form is
// dropped like one that does not fit, never stored with substitutes.
void AppendExtraArgument(CommandLine* result, const std::string& argument) {
  std::string ansi;
  if (result->dropped_extra_arguments > 0 || !port::Utf8ToAnsi(argument, &ansi) ||
      !desktop::AppendExtraArgument(&result->options, ansi)) {
    ++result->dropped_extra_arguments;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  desktop::MemScannerOptions& o = result.options;
  for (const std::string& argument : arguments) {
    if (SameTextIgnoringCase(argument, "-start") || SameTextIgnoringCase(argument, "-stop")) {
      continue;
    } else if (SameTextIgnoringCase(argument, "/Terminate")) {
      result.terminate = true;
      break;
    } else if (SameTextIgnoringCase(argument, "/Auto")) {
      o.interactive = 0;
      o.automatic = 1;
    } else if (SameTextIgnoringCase(argument, "/TW")) {
      result.keylogger_prompt = true;
    } else if (SameTextIgnoringCase(argument, "/Delete")) {
      SetExclusiveFlag(&result, &o.remove);
    } else if (SameTextIgnoringCase(argument, "/Quarantine")) {
      SetExclusiveFlag(&result, &o.quarantine);
    } else if (SameTextIgnoringCase(argument, "/Ignore")) {
      SetExclusiveFlag(&result, &o.ignore);
    } else {
      AppendExtraArgument(&result, argument);
    }
  }
  return result;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] != nullptr) arguments.emplace_back(argv[i]);
  }
  return ParseCommandLine(arguments);
}

}  // namespace qx::memcheck
