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
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

// Parses argv[1..]. On a bad command line returns false and sets error to a
// message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

const char* UsageText();

}  // namespace qx::qxscan
