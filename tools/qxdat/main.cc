// qxdat: builds and inspects the suite's data files.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/qxdat/commands.h"

namespace {

using qx::dat::CommandArgs;

// Pairs a command name with its runner. The runner gets the remaining arguments, the output stream
// and the error stream.
struct Command {
  const char* name;
  int (*run)(const CommandArgs&, std::ostream&, std::ostream&);
};

const Command kCommands[] = {
    {"build-signatures", qx::dat::RunBuildSignatures},
    {"build-info", qx::dat::RunBuildInfo},
    {"build-twexc", qx::dat::RunBuildTwexc},
    {"build-cookies", qx::dat::RunBuildCookies},
    {"dump", qx::dat::RunDump},
    {"verify", qx::dat::RunVerify},
    {"checksum", qx::dat::RunChecksum},
    {"gen-samples", qx::dat::RunGenSamples},
};

// argv holds only the arguments after the program name. A bare call prints the help but exits with
// kExitUsage, while --help and -h exit with kExitOk.
int Main(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0] == "--help" || argv[0] == "-h") {
    std::cout << qx::dat::GeneralHelp();
    return argv.empty() ? qx::dat::kExitUsage : qx::dat::kExitOk;
  }
  if (argv[0] == "--version") {
    std::cout << "qxdat " << QXDAT_VERSION << "\n";
    return qx::dat::kExitOk;
  }
  // "help NAME" prints that command's text; an unknown name is reported on stderr with kExitUsage.
  if (argv[0] == "help") {
    if (argv.size() < 2) {
      std::cout << qx::dat::GeneralHelp();
      return qx::dat::kExitOk;
    }
    const char* text = qx::dat::CommandHelp(argv[1]);
    if (text == nullptr) {
      std::cerr << "qxdat: no command named \"" << argv[1] << "\"\n";
      return qx::dat::kExitUsage;
    }
    std::cout << text;
    return qx::dat::kExitOk;
  }
  for (const Command& c : kCommands) {
    // Runs the first command whose name matches, with argv[0] removed; its return value becomes
    // the exit code.
    if (argv[0] == c.name) return c.run(CommandArgs(argv.begin() + 1, argv.end()), std::cout, std::cerr);
  }
  std::cerr << "qxdat: no command named \"" << argv[0] << "\" (see qxdat --help)\n";
  return qx::dat::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Any std::exception that escapes a command is printed with the tool's prefix and ends the run
  // with kExitFailed.
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "qxdat: " << e.what() << "\n";
    return qx::dat::kExitFailed;
  }
}
