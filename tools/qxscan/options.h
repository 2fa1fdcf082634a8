// Command line of qxscan.
#pragma once

#include <string>
#include <vector>

namespace qx::qxscan {

struct Options {
  std::string db_folder;          // --db: folder of QXFILE.DAT / QXINFO.DAT
  std::string masks;              // --masks: replaces the engine's file masks
  bool have_masks = false;
  bool json = false;              // --json
  bool quiet = false;             // --quiet: detections only
  bool verbose = false;           // --verbose: every scanned object
  bool info = false;              // --info: pest-information texts
  std::vector<std::string> add_exclusions;     // --add-exclusion PATH
  std::vector<std::string> remove_exclusions;  // --remove-exclusion PATH
  bool list_exclusions = false;                // --list-exclusions
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

// True when the command line manages the exclusion list; paths are then
// optional.
bool ManagesExclusions(const Options& options);

// Parses argv[1..]. On a bad command line returns false and sets error to a
// message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

const char* UsageText();

}  // namespace qx::qxscan
