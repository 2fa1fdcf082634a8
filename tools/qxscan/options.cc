#include "tools/qxscan/options.h"

namespace qx::qxscan {

const char* UsageText() {
  return "Usage: qxscan [options] PATH...\n"
         "Scans files, folders and ZIP archives for known pests.\n"
         "\n"
         "Options:\n"
         "  --db DIR       folder holding QXFILE.DAT (and QXINFO.DAT for --info);\n"
         "                 default: the engine's own search (settings, program folder)\n"
         "  --masks LIST   file masks, ';'-separated, '!' for exclusions\n"
         "                 (default \"*.*;!*.GIF;!*.ICO;!*.JAVA;!*.CLASS;!*.JAR;!*.BMP;!*.LIB\")\n"
         "  --add-exclusion PATH     never scan PATH (a file or folder) again; kept in excluded.dat\n"
         "  --remove-exclusion PATH  take PATH off the exclusion list (as --list-exclusions shows it)\n"
         "  --list-exclusions        print the exclusion list\n"
         "  --info         show the category, description, author and release date of each detection\n"
         "  --json         one JSON object per scanned object, then a summary object\n"
         "  -v, --verbose  also list the objects found clean\n"
         "  -q, --quiet    detections only: no progress, no summary\n"
         "  -h, --help     this text\n"
         "  --version      the program's version\n"
         "\n"
         "Exit status: 0 nothing found, 1 pests found, 2 an error (no database, unreadable path,\n"
         "bad command line).\n";
}

bool ManagesExclusions(const Options& options) {
  return options.list_exclusions || !options.add_exclusions.empty() || !options.remove_exclusions.empty();
}

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      options->paths.push_back(arg);
      continue;
    }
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
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--") {
      only_paths = true;
    } else if (name == "--db") {
      if (!value(&options->db_folder)) return false;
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
  if (!options->help && !options->version && !ManagesExclusions(*options) && options->paths.empty()) {
    *error = "no path to scan";
    return false;
  }
  return true;
}

}  // namespace qx::qxscan
