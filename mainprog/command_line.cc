/*
 * Turns a raw Windows command line into arguments, and those arguments into a Command.
 * SplitCommandLine drops the program path by the system's rule, splits the rest with NextArgument
 * by the C run time's quote and backslash rules, and notes whether each argument began with a
 * quote. ParseArguments then takes one of two paths. A first argument that is quoted, empty or not
 * starting with "/" makes a hand-over, which keeps unknown arguments as ignored. A known own
 * command is checked strictly, and any stray argument refuses the line.
 */
#include "mainprog/command_line.h"

#include <cctype>
#include <limits>

namespace qx::mainprog {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 give where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Case-insensitive, so a program path ending in "PROG.EXE" also counts as complete in
// SplitCommandLine.
bool EndsWithExe(std::string_view text) {
  return text.size() >= 4 && EqualsNoCase(text.substr(text.size() - 4), ".exe");
}

// One argument from `at` on, after the C run time's rules; `at` ends past it.
Argument NextArgument(std::string_view line, size_t* at) {
  Argument argument;
  size_t i = *at;
  // Only a quote at the very first character sets quoted: for "a"b" it is false even though part
  // of the text was grouped; ParseArguments relies on this flag to tell a quoted file from a
  // switch.
  argument.quoted = i < line.size() && line[i] == '"';
  bool in_quotes = false;
  // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the line,
  // so "\"unclosed tail" yields the single argument unclosed tail.
  while (i < line.size() && (in_quotes || !IsBlank(line[i]))) {
    if (line[i] == '\\') {
      // The whole run of backslashes is counted first, because its meaning depends on whether a
      // quote follows it.
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      // Before a quote the run is halved: 4 backslashes then a quote give 2 backslashes and the
      // quote still groups; 3 give 1 backslash and a literal quote, consumed here.
      if (i < line.size() && line[i] == '"') {
        argument.text.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          argument.text += '"';
          ++i;
        }
      } else {
        // Not before a quote, every backslash is literal, so a\b\\c stays exactly as typed.
        argument.text.append(slashes, '\\');
      }
      // After an even run the quote is left in place, so the next pass handles it as a grouping
      // quote.
      continue;
    }
    if (line[i] == '"') {
      // Two quotes inside a group give one literal quote and keep the group open: "a""b" reads as
      // a"b.
      if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
        argument.text += '"';
        i += 2;
        continue;
      }
      in_quotes = !in_quotes;
      ++i;
      continue;
    }
    argument.text += line[i++];
  }
  *at = i;
  return argument;
}

void SkipBlanks(std::string_view line, size_t* at) {
  while (*at < line.size() && IsBlank(line[*at])) ++*at;
}

// Accepts 1 to 10 decimal digits with no sign; ten digits cannot overflow the 64-bit sum, and only
// 1 to 4294967295 pass, so "0", "-1", "1x" and "4294967296" are all refused.
bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > std::numeric_limits<uint32_t>::max()) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

// Case-insensitive match against the own command names, including the two switch words that
// ParseArguments still refuses as a first argument.
bool IsOwnCommand(const std::string& text) {
  for (const char* own : {"/Scan", "/ListQuarantine", "/Restore", "/Purge", "/?", "/To", "/Force"}) {
    if (EqualsNoCase(text, own)) return true;
  }
  return false;
}

// The first argument is the file, and each later argument is matched case-insensitively. Anything
// unknown goes to ignored, own commands included, so extra text never makes a hand-over fail. A
// repeated /Pest= or /emailto= replaces the earlier value.
bool ParseHandOver(const std::vector<Argument>& arguments, Command* command, std::string* error) {
  command->verb = Verb::kHandOver;
  command->path = arguments[0].text;
  if (command->path.empty()) {
    *error = "the file to handle is empty";
    return false;
  }
  bool remove = false, quarantine = false, ignore = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& text = arguments[i].text;
    if (EqualsNoCase(text, "/NoSound")) {
      command->no_sound = true;
    } else if (EqualsNoCase(text, "/NoLogAfter")) {
      command->no_log_after = true;
    } else if (EqualsNoCase(text, "/NoPause")) {
      command->no_pause = true;
    } else if (EqualsNoCase(text, "/Delete")) {
      remove = true;
    } else if (EqualsNoCase(text, "/Quarantine")) {
      quarantine = true;
    } else if (EqualsNoCase(text, "/Ignore")) {
      ignore = true;
    } else if (StartsWithNoCase(text, "/emailto=")) {
      command->mail = true;
      command->mail_address = text.substr(9);
    } else if (StartsWithNoCase(text, "/Pest=")) {
      command->pest_name = text.substr(6);
    } else {
      command->ignored.push_back(text);
    }
  }
  // Counts the action switches given: /Delete with /Quarantine counts 2, so conflicting is set,
  // while a single switch repeated still counts 1.
  command->conflicting = (remove ? 1 : 0) + (quarantine ? 1 : 0) + (ignore ? 1 : 0) > 1;
  // Least harmful first: /Ignore beats /Quarantine, which beats /Delete; with none of them the
  // hand-over only reports.
  command->action = ignore       ? HandOverAction::kIgnore
                    : quarantine ? HandOverAction::kQuarantine
                    : remove     ? HandOverAction::kDelete
                                 : HandOverAction::kReport;
  return true;
}

// /? and /ListQuarantine take nothing after them and fall through to the shared refusal at the
// end. /Scan needs exactly one non-empty path, and /Purge and /Restore need a valid id. Only
// /Restore accepts /Force and a single /To followed by a non-empty path.
bool ParseOwnCommand(const std::vector<Argument>& arguments, Command* command, std::string* error) {
  const std::string& verb = arguments[0].text;
  const size_t count = arguments.size();
  if (EqualsNoCase(verb, "/?")) {
    command->verb = Verb::kHelp;
    if (count == 1) return true;
  } else if (EqualsNoCase(verb, "/ListQuarantine")) {
    command->verb = Verb::kListQuarantine;
    if (count == 1) return true;
  } else if (EqualsNoCase(verb, "/Scan")) {
    command->verb = Verb::kScan;
    if (count == 2 && !arguments[1].text.empty()) {
      command->path = arguments[1].text;
      return true;
    }
    *error = "/Scan takes one path";
    return false;
  } else if (EqualsNoCase(verb, "/Purge") || EqualsNoCase(verb, "/Restore")) {
    const bool restore = EqualsNoCase(verb, "/Restore");
    command->verb = restore ? Verb::kRestore : Verb::kPurge;
    // count < 2 is tested first, so arguments[1] is read only when it exists.
    if (count < 2 || !ParseId(arguments[1].text, &command->id)) {
      *error = verb + " takes the number of a quarantine entry (see /ListQuarantine)";
      return false;
    }
    for (size_t i = 2; i < count; ++i) {
      const std::string& text = arguments[i].text;
      if (restore && EqualsNoCase(text, "/Force")) {
        command->force = true;
      } else if (restore && EqualsNoCase(text, "/To") && i + 1 < count && !arguments[i + 1].text.empty() &&
                 command->restore_to.empty()) {
        // ++i consumes the path so the loop never reads it as an argument. A second /To, or a /To
        // at the end or before an empty text, falls to the refusal below.
        command->restore_to = arguments[++i].text;
      } else {
        *error = "unexpected argument \"" + text + "\" after " + verb;
        return false;
      }
    }
    return true;
  } else {
    *error = "unknown command \"" + verb + "\"";
    return false;
  }
  *error = "unexpected argument \"" + arguments[1].text + "\" after " + verb;
  return false;
}

}  // namespace

std::vector<Argument> SplitCommandLine(std::string_view line) {
  size_t at = 0;
  SkipBlanks(line, &at);
  // The program path: the system's rule, not the run time's.
  bool program_quoted = false;
  std::string program;
  // A quoted program path runs to the next quote with no escape rules; without a closing quote it
  // swallows the rest of the line and no arguments remain.
  if (at < line.size() && line[at] == '"') {
    program_quoted = true;
    const size_t close = line.find('"', at + 1);
    program = std::string(line.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !IsBlank(line[at])) program += line[at++];
  }
  std::vector<Argument> arguments;
  for (;;) {
    SkipBlanks(line, &at);
    if (at >= line.size()) break;
    arguments.push_back(NextArgument(line, &at));
  }
  // Only an unquoted program path lacking ".exe" is rebuilt: "C:\Program Files\X\Y.exe" splits
  // into "C:\Program" and "Files\X\Y.exe", which are joined with one blank, and that piece is then
  // removed from the arguments.
  if (!program_quoted && !EndsWithExe(program)) {
    std::string joined = program;
    for (size_t i = 0; i < arguments.size(); ++i) {
      const Argument& piece = arguments[i];
      // A quoted, empty or "/" piece cannot belong to the path and stops the search; if no piece
      // completes ".exe", every argument is kept.
      if (piece.quoted || piece.text.empty() || piece.text[0] == '/') break;
      joined += " " + piece.text;
      if (EndsWithExe(joined)) {
        arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        break;
      }
    }
  }
  return arguments;
}

// The command is reset first, so no field from an earlier parse carries over.
bool ParseArguments(const std::vector<Argument>& arguments, Command* command, std::string* error) {
  *command = Command();
  if (arguments.empty()) {
    *error = "nothing to do";
    return false;
  }
  const Argument& first = arguments[0];
  // A hand-over begins with the file; the launchers always quote it, and a
  // path never begins with "/" on Windows.
  if (first.quoted || first.text.empty() || first.text[0] != '/') return ParseHandOver(arguments, command, error);
  // /To and /Force are switches of /Restore and never commands by themselves, so they get the same
  // refusal as an unknown name.
  if (!IsOwnCommand(first.text) || EqualsNoCase(first.text, "/To") || EqualsNoCase(first.text, "/Force")) {
    *error = "unknown command \"" + first.text + "\"";
    return false;
  }
  return ParseOwnCommand(arguments, command, error);
}

std::string UsageText() {
  return "QuellixCl, the Quellix main program\n"
         "\n"
         "  QuellixCl \"<file>\" [/Delete | /Quarantine | /Ignore] [/emailto=ADDRESS] [/Pest=\"NAME\"]\n"
         "            [/NoSound] [/NoLogAfter] [/NoPause]\n"
         "      handle a pest's file: confirm it with the engine, then delete it, move it into\n"
         "      the quarantine, or leave it; every action is logged. /NoPause: no console output.\n"
         "  QuellixCl /Scan <path>                          scan a file or folder, act on nothing\n"
         "  QuellixCl /ListQuarantine                       list the quarantined files\n"
         "  QuellixCl /Restore <id> [/To <path>] [/Force]   put a quarantined file back\n"
         "  QuellixCl /Purge <id>                           remove a quarantined file for good\n"
         "  QuellixCl /?                                    this text\n"
         "\n"
         "Exit codes: 0 done, 1 pests found (/Scan), 2 bad command line, 3 not confirmed by the\n"
         "engine (nothing done), 4 engine or database unavailable, 5 action failed, 6 restore\n"
         "target exists (use /Force), 7 no such quarantine entry, 8 quarantined data damaged.\n";
}

}  // namespace qx::mainprog
