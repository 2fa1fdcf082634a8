// The searches for the engine's data files: QXFILE.DAT at initialisation and
// QXINFO.DAT for the pest information. Both try up to three folders and leave
// the DAT folder at the last folder tried.
#pragma once

#include <functional>
#include <string>

namespace qx::engine {

constexpr char kSignatureFileName[] = "QXFILE.DAT";
constexpr char kPestInfoFileName[] = "QXINFO.DAT";

// Where the folders come from. The system's sources read the settings
// values and the executable's folder; tests substitute their own.
struct FolderSources {
  // "QXLocation" (separator appended to a non-empty value); false when unreadable.
  std::function<bool(std::string*)> location;
  // "QXCLLocation" as stored; false when unreadable.
  std::function<bool(std::string*)> cl_location;
  // The executable's folder without a trailing separator; false when unknown.
  std::function<bool(std::string*)> executable_folder;
  // True when the path's attributes can be read.
  std::function<bool(const std::string&)> exists;
};

FolderSources SystemFolderSources();

struct DataFileCandidate {
  std::string folder;  // the folder last tried, with its trailing separator (or empty)
  std::string path;    // folder + file name: the file found, or the last candidate
};

// Tries first_folder, then the "QXCLLocation" folder (skipped when it cannot
// be read), then the executable's folder (empty when unknown), each with a
// trailing separator added when missing, and stops at the first folder that
// holds file_name. Without a hit the result is the executable folder's
// candidate.
DataFileCandidate SearchDataFile(const std::string& first_folder, const std::string& file_name,
                                 const FolderSources& sources);

// The first folder of the initialisation's search: the DAT folder when set,
// else "QXLocation", else empty.
std::string FirstSignatureFolder(const std::string& dat_folder, const FolderSources& sources);
// The first folder of the pest-information search: "QXLocation", else empty.
std::string FirstPestInfoFolder(const FolderSources& sources);

}  // namespace qx::engine
