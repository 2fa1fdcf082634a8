/*
 * Turns qxscan's argument list into an Options record and supplies the text helpers around it.
 * ParseOptions walks the arguments once. It sends plain words to paths and gets each option's
 * value through one shared lambda that accepts both "--name=value" and "--name value". Sizes and
 * counts go through ParseSize and ParseCount, which write their output only on success.
 * CheckMaskList is not called by ParseOptions, so any --masks text, even an empty one, passes the
 * parser and has to be checked on its own. UsageText builds the help with FormatSize, so the
 * defaults it shows follow the engine's constants.
 */
#include "tools/qxscan/options.h"

namespace qx::qxscan {

// Divides by 1024 while the value stays an exact multiple, at most three times, and appends K, M
// or G for the number of divisions. 268435456 (256 times 2^20) divides twice to 256 and gives
// "256M"; 10000 is not a multiple of 1024 and stays "10000".
std::string FormatSize(uint64_t value) {
  static const char kUnits[] = "KMG";
  int unit = -1;
  // The value != 0 test stops zero from looping, since 0 % 1024 is 0. The unit stops at 2, so 2^40
  // prints as "1024G".
  while (unit < 2 && value != 0 && value % 1024 == 0) {
    value /= 1024;
    ++unit;
  }
  return std::to_string(value) + (unit >= 0 ? std::string(1, kUnits[unit]) : "");
}

// The default limits are spliced into the text at run time, and the interruption line differs by
// platform.
std::string UsageText() {
  return "Usage: qxscan [options] PATH...\n"
         "Scans files, folders and ZIP archives for known pests. Each PATH must be a regular file\n"
         "or a folder.\n"
         "\n"
         "Options:\n"
         "  --db DIR       folder holding QXFILE.DAT (and QXINFO.DAT for --info); it must hold a\n"
         "                 readable QXFILE.DAT itself, no other folder is tried;\n"
         "                 default: the engine's own search (settings, program folder)\n"
         "  --masks LIST   file masks, ';'-separated, '!' for exclusions, each at most 255 characters\n"
         "                 (default \"*.*;!*.GIF;!*.ICO;!*.JAVA;!*.CLASS;!*.JAR;!*.BMP;!*.LIB\")\n"
         "  --add-exclusion PATH     never scan PATH (a file or folder) again; kept in excluded.dat as an\n"
         "                           absolute path, \".\" and \"..\" resolved as written (links not followed)\n"
         "  --remove-exclusion PATH  take PATH off the exclusion list (as --list-exclusions shows it)\n"
         "  --list-exclusions        print the exclusion list; entries that are not absolute paths are\n"
         "                           marked inactive: they never match\n"
         "  --info         show the category, description, author and release date of each detection\n"
         "  --json         one JSON object per scanned object and per event, then a summary object\n"
         "  -v, --verbose  also list the objects found clean and the ones skipped as excluded\n"
         "  -q, --quiet    detections and objects not scanned only: no progress, no summary\n"
         "  --threads N    threads that identify files and scan archives, 1 to 64 (default: one per\n"
         "                 core); the report comes in the same order whatever N is: the walk's,\n"
         "                 each folder's entries in listing order and a subfolder where its entry is\n"
         "  -h, --help     this text\n"
         "  --version      the program's version\n"
         "\n"
         "Archive limits, per file found on disk (nested archives included; 0 = no limit;\n"
         "sizes take K, M or G):\n"
         "  --max-scan-size SIZE   bytes inflated from its entries (default " +
         FormatSize(QX_DEFAULT_MAX_SCAN_BYTES) +
         ")\n"
         "  --max-file-size SIZE   size of one nested archive extracted to disk (default " +
         FormatSize(QX_DEFAULT_MAX_FILE_BYTES) +
         ")\n"
         "  --max-files N          entries looked at (default " +
         std::to_string(QX_DEFAULT_MAX_FILES) +
         ")\n"
         "  --max-recursion N      archives inside archives (default " +
         std::to_string(QX_DEFAULT_MAX_RECURSION) +
         ")\n"
         "What a limit stops, and anything else that could not be examined (unreadable, special\n"
         "files, paths too long...), is listed as \"PATH: not scanned (reason)\" and counted.\n"
         "\n"
         "Names are printed one per line, escaped: \\\\ for a backslash, \\n \\r \\t, and \\xHH for\n"
         "every other control byte, DEL, and (on UTF-8 terminals) bytes that are not valid UTF-8,\n"
         "C1 controls and the characters that break lines or turn the text direction; a \"|\"\n"
         "inside a name is \\x7C, so \"|\" always separates an archive from its entry.\n"
         "--json gives names as UTF-8 text plus their exact bytes in hex (\"path_hex\") where\n"
         "the text cannot hold them; archive entries carry their \"chain\" of names.\n"
         "\n"
         "Exit status: 0 everything was examined and nothing was found; 1 pests found;\n"
         "2 nothing found but something was not examined (not scanned), or an error (no\n"
         "database, bad path, bad command line); "
#ifdef _WIN32
         "2 also when interrupted (Ctrl+C, console closed).\n";
#else
         "130 interrupted (SIGINT, SIGTERM).\n";
#endif
}

// Accepts plain decimal digits only, with no sign or suffix. The ten-digit cap keeps the uint64
// accumulator below 10^10, so the single UINT32_MAX test afterwards catches every value that is
// too large, e.g. "4294967296".
bool ParseCount(const std::string& text, uint32_t* value) {
  uint64_t v = 0;
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Reads the leading digits, then at most one suffix letter: "10K" becomes 10 << 10 = 10240. The
// output is written only when the whole text is accepted.
bool ParseSize(const std::string& text, uint64_t* value) {
  size_t digits = 0;
  uint64_t v = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const uint64_t d = static_cast<uint64_t>(text[digits] - '0');
    // Checks before multiplying that v*10+d still fits. With v = 1844674407370955161, d = 5 gives
    // exactly UINT64_MAX, while d = 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
    ++digits;
  }
  // Refuses text with no digits ("", "M", "-1", " 10") and text with more than one trailing
  // character ("10KB", "1.5M"). A single trailing character is then matched against the suffixes.
  if (digits == 0 || text.size() > digits + 1) return false;
  int shift = 0;
  if (text.size() == digits + 1) {
    switch (text[digits]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
  }
  // The shift must not drop high bits, so with G any v above 2^34 - 1 is refused.
  if (shift > 0 && v > (UINT64_MAX >> shift)) return false;
  *value = v << shift;
  return true;
}

// Walks the ';'-separated pieces, numbering them from 1 for the message. The list passes when no
// piece is over 255 characters and at least one piece is a positive mask. Empty pieces, as in
// "*.EXE;;*.DLL", are allowed but select nothing.
bool CheckMaskList(const std::string& masks, std::string* error) {
  constexpr size_t kMaxMaskLength = 255;
  if (masks.empty()) {
    *error = "--masks: an empty mask list selects nothing";
    return false;
  }
  bool selects = false;
  size_t start = 0;
  // The <= bound lets a trailing ';' produce a final empty piece. After the last piece, end is
  // masks.size(), so start becomes size()+1 and the loop stops. ";" gives two empty pieces and
  // fails as selecting nothing.
  for (size_t number = 1; start <= masks.size(); ++number) {
    size_t end = masks.find(';', start);
    if (end == std::string::npos) end = masks.size();
    const std::string mask = masks.substr(start, end - start);
    // The message quotes the first 20 characters of the offending piece and gives its full length.
    if (mask.size() > kMaxMaskLength) {
      *error = "--masks: mask " + std::to_string(number) + " (\"" + mask.substr(0, 20) + "...\") is " +
               std::to_string(mask.size()) + " characters long; a mask holds at most 255";
      return false;
    }
    // "!" alone is a positive mask for the name "!".
    if (!mask.empty() && (mask[0] != '!' || mask.size() == 1)) selects = true;
    start = end + 1;
  }
  if (!selects) {
    *error = "--masks: \"" + masks + "\" selects nothing: it has no mask that is not a negative (!) one";
    return false;
  }
  return true;
}

// Any one of the three exclusion commands makes scan paths optional in ParseOptions.
bool ManagesExclusions(const Options& options) {
  return options.list_exclusions || !options.add_exclusions.empty() || !options.remove_exclusions.empty();
}

// Fills options in argument order. A repeated option overwrites a single field, so the last one
// wins, or appends to an exclusion list. On the first bad argument it returns false with error
// set, and fields parsed before it are left filled.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument, a lone "-" and every argument after "--" are scan paths, even when they
    // start with '-'.
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      options->paths.push_back(arg);
      continue;
    }
    // Gets the current option's value: the text after the first '=' when there is one (it may be
    // empty), otherwise the next argument, consumed by advancing i. The next argument is taken
    // whatever it looks like, so "--db --json" uses "--json" as the folder.
    auto value = [&](std::string* out) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        *out = arg.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    // Only value-taking options are matched on the part before '='. The flags below compare the
    // whole argument, so "--json=1" is an unknown option.
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--") {
      only_paths = true;
    } else if (name == "--db") {
      if (!value(&options->db_folder)) return false;
      // Refuses "--db=" and "--db ''"; an empty --masks value, by contrast, is kept for
      // CheckMaskList to report.
      if (options->db_folder.empty()) {
        *error = "--db needs a folder";
        return false;
      }
    } else if (name == "--masks") {
      if (!value(&options->masks)) return false;
      options->have_masks = true;
    } else if (name == "--add-exclusion" || name == "--remove-exclusion") {
      std::string path;
      if (!value(&path)) return false;
      (name == "--add-exclusion" ? options->add_exclusions : options->remove_exclusions).push_back(path);
    } else if (name == "--max-scan-size" || name == "--max-file-size") {
      std::string text;
      if (!value(&text)) return false;
      uint64_t* field = name == "--max-scan-size" ? &options->limits.maxScanBytes : &options->limits.maxFileBytes;
      if (!ParseSize(text, field)) {
        *error = name + " needs a size (digits, optionally K, M or G), not \"" + text + "\"";
        return false;
      }
    } else if (name == "--max-files" || name == "--max-recursion") {
      std::string text;
      if (!value(&text)) return false;
      uint32_t* field = name == "--max-files" ? &options->limits.maxFiles : &options->limits.maxRecursion;
      if (!ParseCount(text, field)) {
        *error = name + " needs a number from 0 to 4294967295, not \"" + text + "\"";
        return false;
      }
    } else if (name == "--threads") {
      std::string text;
      if (!value(&text)) return false;
      // 0 is refused here even though the field's default of 0 means one thread per core; that
      // default is reached only by leaving the option out.
      if (!ParseCount(text, &options->threads) || options->threads < 1 || options->threads > kMaxThreads) {
        *error = "--threads needs a number from 1 to " + std::to_string(kMaxThreads) + ", not \"" + text + "\"";
        return false;
      }
    } else if (arg == "--list-exclusions") {
      options->list_exclusions = true;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--info") {
      options->info = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options->quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // Help, version or an exclusion command can run without a path; a plain scan needs at least one.
  if (!options->help && !options->version && !ManagesExclusions(*options) && options->paths.empty()) {
    *error = "no path to scan";
    return false;
  }
  return true;
}

}  // namespace qx::qxscan
