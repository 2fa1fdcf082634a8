// The main program's command line: the hand-over that the memory scanner
// and the keylogger detector build (desktop/main_program_command.h) and the
// program's own commands. Portable: reads text only.
//
//   QuellixCl "<path>" [text...] [/NoSound] [/NoLogAfter] [/NoPause]
//             [/Delete] [/Quarantine] [/Ignore] [/emailto=ADDRESS] [/Pest="NAME"]
//   QuellixCl /Scan <path>
//   QuellixCl /ListQuarantine
//   QuellixCl /Restore <id> [/To <path>] [/Force]
//   QuellixCl /Purge <id>
//   QuellixCl /?
//
// Switches in any letter case. In a hand-over every other argument (the
// "QXFSCLCommandLine" text, the scanner's extra arguments) is accepted and
// kept as ignored; the own commands are never taken from a hand-over, so a
// settings text cannot make a hand-over restore or purge anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::mainprog {

// One argument after the Windows splitting rules; `quoted` when its text
// began with a double quote.
struct Argument {
  std::string text;
  bool quoted = false;
};

// Splits a whole command line (program path first) the way the C run time
// of Windows does: blanks and tabs separate; double quotes group; 2n
// backslashes before a quote give n and the quote groups, 2n+1 give n and a
// literal quote; "" inside a group is a literal quote. The program path
// (the first argument) follows the system's own rule: up to the closing
// quote when it begins with one, else up to the first blank. A launcher
// that writes a program path with blanks unquoted would split it: the
// pieces up to one ending in ".exe" are taken back into the program path.
// Returns the arguments after the program path.
std::vector<Argument> SplitCommandLine(std::string_view line);

enum class Verb { kHandOver, kScan, kListQuarantine, kRestore, kPurge, kHelp };

// What a hand-over asks for. Several action switches at once (the memory
// scanner warns but passes them all): the least harmful wins, Ignore before
// Quarantine before Delete; `conflicting` says so.
enum class HandOverAction { kReport, kDelete, kQuarantine, kIgnore };

struct Command {
  Verb verb = Verb::kHelp;
  std::string path;  // the pest's file (hand-over) or what to scan
  HandOverAction action = HandOverAction::kReport;
  bool conflicting = false;
  std::string pest_name;  // "/Pest=" (empty when not given)
  bool mail = false;      // "/emailto=" given
  std::string mail_address;
  bool no_sound = false;
  bool no_log_after = false;
  bool no_pause = false;                // silent: nothing on the console
  std::vector<std::string> ignored;     // hand-over arguments accepted and not used
  uint32_t id = 0;                      // /Restore, /Purge
  std::string restore_to;               // /To; empty: the original path
  bool force = false;                   // /Force
};

// Reads the arguments after the program path. False with a one-line reason
// for a line that is neither a hand-over nor an own command as above (no
// arguments at all included).
bool ParseArguments(const std::vector<Argument>& arguments, Command* command, std::string* error);

// The usage text of "/?".
std::string UsageText();

}  // namespace qx::mainprog
