/*
 * Turns qxmemctl's argument list into an Options value, or into a message for the user.
 * ParseOptions reads the arguments once, sorting each into a flag, a --count with its number
 * (checked by ParseCount), an unknown option, or a name from kCommands. After that pass it lets
 * help override the rest, then checks that a command was given and that --json and --count fit it.
 * The caller's Options is written only on success, and *error only on failure (through Fail).
 */
#include "tools/qxmemctl/options.h"

#include <cstdlib>

namespace qx::memctl {
namespace {

constexpr uint32_t kMaxCount = 1000000;

struct CommandName {
  const char* name;
  Command command;
};
constexpr CommandName kCommands[] = {
    {"status", Command::kStatus},         {"start", Command::kStart},
    {"stop", Command::kStop},             {"show-icon", Command::kShowIcon},
    {"terminate", Command::kTerminate},   {"next-detection", Command::kNextDetection},
    {"watch", Command::kWatch},
};

bool ParseCount(const std::string& text, uint32_t* count) {
  // Seven digits hold every value up to kMaxCount and keep strtoul from overflowing. Leading zeros
  // still count, so "0000003" gives 3, but "00000003" is refused on length alone.
  if (text.empty() || text.size() > 7) return false;
  for (char c : text) {
    // Only digits pass. This refuses the sign and leading spaces that strtoul would accept, so
    // "-1" and " 5" fail.
    if (c < '0' || c > '9') return false;
  }
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value == 0 || value > kMaxCount) return false;
  *count = static_cast<uint32_t>(value);
  return true;
}

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  Options parsed;
  bool have_count = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
    } else if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--count") {
      // If --count is the last argument there is no number to read. On failure ParseCount leaves
      // parsed.count alone. A repeated --count keeps the later number.
      if (i + 1 >= args.size() || !ParseCount(args[i + 1], &parsed.count)) {
        return Fail(error, "--count needs a number from 1 to 1000000");
      }
      have_count = true;
      // Skips the number so the next pass does not read it as a command.
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail(error, "unknown option '" + arg + "'");
    } else {
      Command command = Command::kNone;
      for (const CommandName& known : kCommands) {
        // Names are matched exactly and case-sensitively, so "STATUS" or a prefix such as "stat"
        // matches nothing. An empty argument also ends as an unknown command.
        if (arg == known.name) command = known.command;
      }
      if (command == Command::kNone) return Fail(error, "unknown command '" + arg + "'");
      // Also refuses the same command given twice, for example "status status".
      if (parsed.command != Command::kNone) return Fail(error, "give one command only");
      parsed.command = command;
    }
  }
  // Help overrides the checks below, so "-h status --json" succeeds with only help set. Errors
  // already found during the pass, such as an unknown option, have returned before this point.
  if (parsed.help) {
    *options = Options();
    options->help = true;
    return true;
  }
  if (parsed.command == Command::kNone) return Fail(error, "no command given");
  const bool reads_pipe = parsed.command == Command::kNextDetection || parsed.command == Command::kWatch;
  if (parsed.json && !reads_pipe) return Fail(error, "--json applies to next-detection and watch only");
  if (have_count && parsed.command != Command::kWatch) return Fail(error, "--count applies to watch only");
  *options = parsed;
  return true;
}

const char* UsageText() {
  return "Usage: qxmemctl COMMAND [--json] [--count N]\n"
         "Controls the running memory scanner (qxmemcheck) and reads its detections.\n"
         "\n"
         "Commands:\n"
         "  status             print \"active\", \"stopped\" or \"not running\"\n"
         "  start              resume watching the running processes, then print the state\n"
         "  stop               pause watching, then print the state\n"
         "  show-icon          show the scanner's notification-area icon\n"
         "  terminate          end every running scanner\n"
         "  next-detection     fetch the oldest queued detection (the scanner then drops\n"
         "                     the others it queued)\n"
         "  watch              fetch detections as they arrive and print each one, until\n"
         "                     interrupted (Ctrl+C) or --count detections were printed\n"
         "\n"
         "Options:\n"
         "  --json             one JSON object per line: {\"pending\":false} when nothing\n"
         "                     is queued, else {\"pending\":true,\"time\",\"filetime\",\"pest\",\n"
         "                     \"path\",\"acted\",\"delete\",\"file_checksum\"}\n"
         "  --count N          watch: stop after N detections\n"
         "  -h, --help         this text\n"
         "\n"
         "Exit status:\n"
         "  0  done; status: active; next-detection: a detection was printed\n"
         "  1  status: stopped; next-detection: nothing queued\n"
         "  2  bad command line\n"
         "  3  the scanner is not running (no window, or no notification pipe)\n"
         "  4  the scanner did not answer, or answered wrongly\n"
         "  5  the notification pipe is served by a program other than the suite's\n"
         "     qxmemcheck.exe (its answer is not read)\n";
}

}  // namespace qx::memctl
