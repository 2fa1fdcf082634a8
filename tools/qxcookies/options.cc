/*
 * Turns the arguments after the program name into an Options value and holds the help text.
 * ParseOptions resets the Options, then walks the arguments once. Flags set booleans; --list,
 * --password and --profile each take the next argument; the first bare word picks the command. It
 * stops at the first problem, leaving a message in error and a partly filled Options. A command is
 * required unless help or version was asked for.
 */
#include "tools/qxcookies/options.h"

namespace qx::qxcookies {

std::string UsageText() {
  // The exit statuses described at the end are the ones ExitStatus in report.cc returns as
  // kExitNothing, kExitFound and kExitIncomplete.
  return "Usage: qxcookies scan|clean [options]\n"
         "Finds the cookies the spyware cookie list names in the browsers' cookie stores\n"
         "(Firefox's cookies.sqlite, the Chromium family's Cookies) and, with clean,\n"
         "removes them. Cookies whose name, value or host/path holds a keep marker stay;\n"
         "a Chromium value is encrypted, so only its name and host/path count there.\n"
         "\n"
         "  scan             list the listed cookies; nothing is changed\n"
         "  clean            remove them, one transaction per store; a store whose browser\n"
         "                   runs, or that is busy, damaged or of another layout, is left\n"
         "                   untouched and reported\n"
         "\n"
         "Options:\n"
         "  --list FILE      the list archive (default: spyware.dat beside the program)\n"
         "  --password PW    its password (default: the built-in one)\n"
         "  --profile DIR    only this folder (repeatable): a profile folder, or a browser's\n"
         "                   own folder holding profiles.ini or Local State; default: the\n"
         "                   known places (~/.mozilla/firefox, ~/.config/google-chrome,\n"
         "                   ~/.config/chromium, ~/.config/microsoft-edge,\n"
         "                   ~/.config/BraveSoftware/Brave-Browser and more)\n"
         "  --json           one JSON object: every store with its status and cookies\n"
         "  -h, --help       this text\n"
         "  --version        the program's version\n"
         "\n"
         "Exit status: 0 nothing listed was found; 1 listed cookies found (scan) or\n"
         "removed (clean); 2 nothing found but a store was left untouched or could not be\n"
         "read whole, or an error (no list, bad command line, no store in a --profile DIR).\n";
}

// A later --list or --password overwrites an earlier one, while each --profile is appended in
// order.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  *options = Options{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument by advancing i, so the loop does not see it again. A value that
    // starts with '-' is taken as it stands: "--list --json" sets list_path to "--json".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      *out = args[++i];
      // An empty value fails as well, so "--profile ''" is refused rather than adding an empty
      // folder.
      if (out->empty()) {
        *error = arg + " needs a non-empty value";
        return false;
      }
      return true;
    };
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--list") {
      if (!value(&options->list_path)) return false;
    } else if (arg == "--password") {
      if (!value(&options->password)) return false;
    } else if (arg == "--profile") {
      // The value goes into a local first, so nothing is pushed when the value is missing.
      std::string folder;
      if (!value(&folder)) return false;
      options->profiles.push_back(folder);
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      // Dashed words are caught before the command checks, so "-x" is an unknown option rather
      // than an unknown command. An empty argument falls through to the command checks and ends as
      // an unknown command.
      return false;
    } else if (options->command != Command::kNone) {
      *error = "one command only (scan or clean), not also " + arg;
      // Any second bare word is refused, even a repeat of the same command such as "scan scan".
      return false;
    } else if (arg == "scan") {
      options->command = Command::kScan;
    } else if (arg == "clean") {
      options->command = Command::kClean;
    } else {
      *error = "unknown command " + arg + " (scan or clean)";
      return false;
    }
  }
  // Help or version alone is enough; together with a command they are accepted too.
  if (options->command == Command::kNone && !options->help && !options->version) {
    *error = "no command (scan or clean)";
    return false;
  }
  return true;
}

}  // namespace qx::qxcookies
