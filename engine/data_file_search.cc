/*
 * Builds the production folder sources and runs the three-folder search for one data file.
 * SearchDataFile tries the given first folder, then the QXCLLocation folder, then the executable's
 * folder, and asks the sources' exists callback about each candidate path. FirstSignatureFolder
 * and FirstPestInfoFolder pick that first folder and fall back on the QXLocation value.
 */
#include "engine/data_file_search.h"

#include "common/base/data_folders.h"
#include "common/port/file_system.h"

namespace qx::engine {

FolderSources SystemFolderSources() {
  FolderSources sources;
  sources.location = [](std::string* folder) { return ReadLocationFolder(folder); };
  sources.cl_location = [](std::string* folder) { return ReadCLLocationFolder(folder); };
  sources.executable_folder = [](std::string* folder) { return ExecutableFolder(folder); };
  // The attributes are read into a local and thrown away; only whether the read succeeded decides
  // existence.
  sources.exists = [](const std::string& path) {
    port::PathAttributes attributes;
    return port::GetPathAttributes(path, &attributes);
  };
  return sources;
}

DataFileCandidate SearchDataFile(const std::string& first_folder, const std::string& file_name,
                                 const FolderSources& sources) {
  DataFileCandidate candidate;
  candidate.folder = WithSeparator(first_folder);
  candidate.path = candidate.folder + file_name;
  // A hit returns at once, so the later sources are never called.
  if (sources.exists(candidate.path)) return candidate;

  std::string folder;
  if (sources.cl_location(&folder)) {
    candidate.folder = WithSeparator(folder);
    candidate.path = candidate.folder + file_name;
    if (sources.exists(candidate.path)) return candidate;
  }

  // Cleared so that the executable source starts from an empty string rather than the QXCLLocation
  // value left from the step above.
  folder.clear();
  // The last candidate is returned without an existence check. With no executable folder the path
  // is the bare file name, e.g. "F".
  candidate.folder = sources.executable_folder(&folder) ? WithSeparator(folder) : std::string();
  candidate.path = candidate.folder + file_name;
  return candidate;
}

std::string FirstSignatureFolder(const std::string& dat_folder, const FolderSources& sources) {
  if (!dat_folder.empty()) return dat_folder;
  return FirstPestInfoFolder(sources);
}

std::string FirstPestInfoFolder(const FolderSources& sources) {
  std::string folder;
  // Drops anything a failed read may have left in the string.
  if (!sources.location(&folder)) folder.clear();
  return folder;
}

}  // namespace qx::engine
