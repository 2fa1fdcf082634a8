#include "desktop/main_program_command.h"

#include "common/port/text.h"

namespace qx::desktop {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// UTF-16 units a UTF-8 byte adds: a lead byte one (two for a character
// beyond the basic plane), a continuation byte none.
size_t UnitsOf(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if ((b & 0xC0) == 0x80) return 0;
  return b >= 0xF0 ? 2 : 1;
}

bool HasQuoteOrZero(const std::string& text) { return text.find_first_of(std::string("\"\0", 2)) != std::string::npos; }

// The pest name goes inside double quotes: it must not end them early (a
// quote of its own) nor escape the closing one (a backslash right before it).
std::string NeutralisedName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c != '"' && c != '\0') out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool IsSingleArgument(std::string_view text) {
  for (char c : text) {
    if (IsBlank(c) || c == '"') return false;
  }
  return true;
}

}  // namespace

size_t CommandLineLength(std::string_view text) {
  size_t units = 0;
  for (char c : text) units += UnitsOf(c);
  return units;
}

std::string_view CutAtWholeArgument(std::string_view text, size_t max_length) {
  size_t last_whole_end = 0;
  bool quoted = false;
  bool in_argument = false;
  size_t length = 0;  // characters before text[i]
  for (size_t i = 0; i < text.size(); length += UnitsOf(text[i]), ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if (IsBlank(c) && !quoted) {
      if (in_argument) {
        if (length > max_length) break;
        last_whole_end = i;
      }
      in_argument = false;
    } else {
      in_argument = true;
    }
  }
  // Reaching here with a short text means its last quote never closed.
  if (CommandLineLength(text) <= max_length && !quoted) return text;
  return text.substr(0, last_whole_end);
}

CommandLineResult BuildMainProgramCommandLine(const MainProgramRequest& request, std::string* command_line) {
  const std::string& program = request.program_path;
  const std::string& pest = request.pest_path;
  if (program.empty() || HasQuoteOrZero(program) || CommandLineLength(program) > kProgramPathCapacity - 1) {
    return CommandLineResult::kBadProgramPath;
  }
  if (pest.empty() || HasQuoteOrZero(pest) || pest.back() == '\\') return CommandLineResult::kBadPestPath;

  const MemScannerOptions& options = request.options;
  // The program path is normally in short form, without blanks; where the
  // volume has no short names it may hold some, and is then quoted so that
  // the program's own first argument stays one.
  const bool program_has_blank = program.find_first_of(" \t") != std::string::npos;
  const std::string head = (program_has_blank ? "\"" + program + "\"" : program) + " \"" + pest + "\"";
  std::string actions = kFixedSwitches;
  if (options.remove) actions += " /Delete";
  if (options.quarantine) actions += " /Quarantine";
  if (options.ignore) actions += " /Ignore";

  const size_t limit = kCommandLineCapacity - 1;
  const size_t required = CommandLineLength(head) + CommandLineLength(actions);
  if (required > limit) return CommandLineResult::kTooLong;
  size_t room = limit - required;

  // Optional parts, each kept whole or left out, in order of importance.
  std::string name_part;
  const std::string name = NeutralisedName(request.pest_name);
  if (!name.empty()) {
    const std::string part = " /Pest=\"" + name + "\"";
    if (CommandLineLength(part) <= room) {
      name_part = part;
      room -= CommandLineLength(part);
    }
  }
  // The record's texts are 8-bit (ANSI); the line is UTF-8 like the paths.
  std::string mail_part;
  if (options.email) {
    const std::string address_text =
        port::AnsiToUtf8(std::string_view(options.email_address, FieldLength(options.email_address)));
    const std::string_view address(address_text);
    const std::string part = " /emailto=" + std::string(address);
    if (IsSingleArgument(address) && CommandLineLength(part) <= room) {
      mail_part = part;
      room -= CommandLineLength(part);
    }
  }
  std::string settings_part;
  if (request.settings_text && room > 0) {
    const std::string_view kept = CutAtWholeArgument(*request.settings_text, room - 1);
    if (!kept.empty() || request.settings_text->empty()) {
      settings_part = " " + std::string(kept);
      room -= CommandLineLength(settings_part);
    }
  }
  std::string extra_part;
  const std::string extra_text =
      port::AnsiToUtf8(std::string_view(options.extra_arguments, FieldLength(options.extra_arguments)));
  const std::string_view extra(extra_text);
  if (!extra.empty() && room > 0) {
    const std::string_view kept = CutAtWholeArgument(extra, room - 1);
    if (!kept.empty()) extra_part = " " + std::string(kept);
  }

  *command_line = head + settings_part + extra_part + actions + mail_part + name_part;
  return CommandLineResult::kOk;
}

}  // namespace qx::desktop
