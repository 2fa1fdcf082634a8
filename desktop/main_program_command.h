// The command line that hands a pest's file to the suite's main program
// ("QuellixCl.exe"): what it holds, in which order, and how it is kept within
// the 512-byte buffer. Portable: builds text only, starts nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/mem_scanner_options.h"

namespace qx::desktop {

constexpr char kMainProgramName[] = "QuellixCl.exe";
// Settings value with extra text for the main program's command line.
constexpr char kMainProgramOptionsValue[] = "QXFSCLCommandLine";
// Buffer sizes, terminating zero included.
constexpr size_t kProgramPathCapacity = 260;
constexpr size_t kCommandLineCapacity = 512;
// The switches every hand-over carries.
constexpr char kFixedSwitches[] = " /NoSound /NoLogAfter /NoPause";

struct MainProgramRequest {
  std::string program_path;                  // full path of the main program
  std::string pest_path;                     // the pest's file
  std::optional<std::string> settings_text;  // "QXFSCLCommandLine", when present
  MemScannerOptions options;                 // actions; reads delete, quarantine, mail, ignore, texts
  std::string pest_name;                     // empty: no pest name part
};

enum class CommandLineResult {
  kOk,
  kBadProgramPath,  // empty, holds a double quote, or does not fit 259 characters
  kBadPestPath,     // empty, holds a double quote, or ends in a backslash
  kTooLong,         // the required part alone does not fit 511 characters
};

// Builds, in this order:
//   program path (in double quotes only when it holds a blank), blank, pest
//   path in double quotes;
//   blank and the settings text, when present;
//   blank and the extra-arguments field, when not empty;
//   " /NoSound /NoLogAfter /NoPause";
//   " /Delete", " /Quarantine", " /Ignore", " /emailto=" + address (each when set);
//   " /Pest=" + the pest name in double quotes, when a name is given.
//
// Quoting: the pest path is a file name, which on Windows never holds a
// double quote or ends in a backslash; a path that does is refused
// (kBadPestPath) because either would let the path end its quotes early and
// add switches of its own. The pest name is a label only: double quotes and
// trailing backslashes are dropped from it. A mail address holding a blank,
// tab or double quote would split into several arguments: the mail switch is
// then left out.
//
// Length: the line holds at most 511 characters. The required part (program
// path, pest path, the fixed switches and the delete/quarantine/ignore
// switches) must fit, else kTooLong. The rest is optional and is kept or left
// out by whole arguments, never cut inside one, with room given in this
// order: the pest name part, the mail switch, then the arguments of the
// settings text and of the extra-arguments field from their start, up to the
// first argument that no longer fits. An argument is a run of characters
// between blanks outside double quotes; one whose quote never closes is not
// whole and is left out (with what follows it), so it cannot swallow the
// switches after it.
CommandLineResult BuildMainProgramCommandLine(const MainProgramRequest& request, std::string* command_line);

// Characters of a UTF-8 text as the wide command line counts them (UTF-16
// units). Every length and limit here is in these characters: the line is
// handed to the system as UTF-16.
size_t CommandLineLength(std::string_view text);

// The longest prefix of text, at most max_length characters, that ends after
// a whole argument (blanks after it dropped); the text itself when it fits
// and its quotes are balanced. Exposed for tests and for the command-line
// parsers that fill the extra-arguments field.
std::string_view CutAtWholeArgument(std::string_view text, size_t max_length);

}  // namespace qx::desktop
