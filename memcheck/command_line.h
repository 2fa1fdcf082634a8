// The memory scanner's command line: arguments after the program name, each
// compared without regard to ASCII letter case, into the MemScannerOptions
// record that the program writes to the settings before its single-instance
// check.
//
//   -start, -stop   accepted and ignored
//   /Terminate      parsing ends: end the running instances and exit 0 at
//                   once (nothing written, nothing started)
//   /Auto           interactive := 0, automatic := 1
//   /TW             allow the keylogger prompt
//   /Delete /Quarantine /Ignore
//                   set their flag; mutually exclusive: meeting one while any
//                   of the three is set (itself included) is warned about,
//                   and the flag is set anyway
//   anything else   appended to extra_arguments, followed by one blank
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/mem_scanner_options.h"

namespace qx::memcheck {

// The warning shown once per mutually-exclusive argument met.
constexpr char kMutuallyExclusiveText[] = "Mutually exclusive command line options present.";
constexpr char kMutuallyExclusiveCaption[] = "QXMemCheck";

struct CommandLine {
  // Starts as interactive = 1, everything else 0, both texts empty.
  desktop::MemScannerOptions options;
  // "/Terminate" was met; options hold what was read before it.
  bool terminate = false;
  // "/TW" was given: clear the keylogger-prompt suppression.
  bool keylogger_prompt = false;
  // How many times the mutually-exclusive warning is due, in argument order
  // (show one box each, before acting on `terminate`).
  int mutually_exclusive_warnings = 0;
  // Unrecognised arguments left out because extra_arguments (255 characters
  // and its terminator, 8-bit: ANSI) had no room for them or no exact ANSI
  // form (never stored with substitutes). Once one is left out, every
  // later one is left out too, so the field holds a leading run of the
  // arguments, each whole and followed by its blank.
  int dropped_extra_arguments = 0;
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// The same over a C run time's argv; argv[0] (the program) is skipped.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace qx::memcheck
