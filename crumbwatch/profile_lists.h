// The profile lists of the browsers' own files: Firefox's profiles.ini and
// the Chromium family's "Local State" (JSON). Both come from the user's
// profile folders, so both are read as hostile text: bounded in size, in
// nesting and in the names they yield. No file access here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::crumbwatch {

// Bounds on what is read.
constexpr size_t kMaxProfilesIniBytes = 64 * 1024;
constexpr size_t kMaxLocalStateBytes = 4 * 1024 * 1024;
constexpr size_t kMaxProfilesPerPlace = 100;
constexpr size_t kMaxProfileNameLength = 255;

// A Firefox profile as profiles.ini lists it.
struct IniProfile {
  std::string path;  // as written; "/" between names when relative
  bool relative = true;
};

// The [Profile...] sections of a profiles.ini text with a Path, in order,
// at most kMaxProfilesPerPlace. A relative path with a ".." or "." part is
// left out.
std::vector<IniProfile> ParseProfilesIni(std::string_view text);

// The profile folder names "Local State" lists (the member names of
// profile.info_cache), in order, at most kMaxProfilesPerPlace; only plain
// folder names. Empty when the text is not such JSON or nests deeper than
// a fixed limit.
std::vector<std::string> ParseLocalStateProfiles(std::string_view json);

// Whether a name is one plain folder name (no separator, not "." or "..",
// no control character, not too long).
bool IsPlainFolderName(std::string_view name);

}  // namespace qx::crumbwatch
