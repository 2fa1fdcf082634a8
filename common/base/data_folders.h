// Where the suite's data files live: the executable's folder, the folders
// named by the settings values "QXLocation" and "QXCLLocation", and the
// data-file locator that searches them. Folders use the platform's separator
// (port::kPathSeparator). Thread-safe; every call asks the OS afresh.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

// Settings values naming the folders of the main program and of its
// command-line edition.
constexpr char kLocationValue[] = "QXLocation";
constexpr char kCLLocationValue[] = "QXCLLocation";
// Buffer size of a folder value read from the settings, terminating zero
// included.
constexpr size_t kFolderValueCapacity = 260;

// The folder of the calling process's executable (not of a library), without
// a trailing separator. False when the executable's name cannot be obtained
// or holds no separator.
bool ExecutableFolder(std::string* folder);

// "QXLocation" from the settings key, opened with read access and created when
// missing. A non-empty value gets a trailing separator when it lacks one.
// False when the key cannot be opened or the value cannot be read.
bool ReadLocationFolder(std::string* folder);

// "QXCLLocation", read like ReadLocationFolder but returned as stored: the
// caller appends the separator.
bool ReadCLLocationFolder(std::string* folder);

// folder + separator, unless folder already ends with one (an empty folder
// becomes the separator alone).
std::string WithSeparator(const std::string& folder);

// Finds a data file by name: executable folder + separator + name, then the
// "QXCLLocation" folder, then the "QXLocation" folder (each with a separator
// appended when missing) + name. Returns the first of these paths that
// exists, or an empty string when none does.
std::string LocateDataFile(const std::string& name);

}  // namespace qx
