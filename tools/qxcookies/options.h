// Command line of qxcookies.
#pragma once

#include <string>
#include <vector>

namespace qx::qxcookies {

enum class Command { kNone, kScan, kClean };

struct Options {
  Command command = Command::kNone;
  bool json = false;                  // --json
  std::string list_path;              // --list: spyware.dat (default: beside the program)
  std::string password;               // --password: the archive's (default: the built-in one)
  std::vector<std::string> profiles;  // --profile DIR: only these folders
  bool help = false;
  bool version = false;
};

// Parses argv[1..]; false with a message for the user on a bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

std::string UsageText();

}  // namespace qx::qxcookies
