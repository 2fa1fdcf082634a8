// Command line of qxscan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine_api.h"

namespace qx::qxscan {

// Most threads --threads takes (the host's ceiling).
constexpr uint32_t kMaxThreads = 64;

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
  // --max-scan-size, --max-file-size, --max-files, --max-recursion; 0 in a
  // field: no limit.
  QX_SCAN_LIMITS limits{QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES,
                        QX_DEFAULT_MAX_RECURSION};
  uint32_t threads = 0;  // --threads: 1 to kMaxThreads; 0: one per core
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

// The usage text, with the default limits.
std::string UsageText();

// A size: decimal digits, optionally followed by K, M or G (any case; times
// 1024, 1024^2, 1024^3). False for anything else and for values above
// 2^64 - 1.
bool ParseSize(const std::string& text, uint64_t* value);
// A count: decimal digits, at most 2^32 - 1.
bool ParseCount(const std::string& text, uint32_t* value);
// Checks a --masks list before the engine gets it (the engine's own rules:
// ";" separates, a piece over 255 characters makes it refuse the list). False,
// with a message, for a list that selects nothing (empty, or with no
// non-empty mask that is not a negative one) and for an over-long mask.
bool CheckMaskList(const std::string& masks, std::string* error);

// A size for the usage text: "256M", "10000", "1G".
std::string FormatSize(uint64_t value);

}  // namespace qx::qxscan
