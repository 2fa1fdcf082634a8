// Fuzz target for the browsers' profile lists: the same bytes read as a
// profiles.ini and as a "Local State" JSON text. Whatever they hold, the
// lists stay within their bounds and yield only names that stay below the
// folder they are joined to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crumbwatch/profile_lists.h"

namespace {

// Every part of a relative path is one plain folder name.
bool StaysBelow(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find_first_of("/\\", start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (!qx::crumbwatch::IsPlainFolderName(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::crumbwatch;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto profiles = ParseProfilesIni(text);
  if (profiles.size() > kMaxProfilesPerPlace) std::abort();
  for (const IniProfile& profile : profiles) {
    if (profile.path.empty() || profile.path.size() > size) std::abort();
    if (profile.relative && !StaysBelow(profile.path)) std::abort();
  }
  const auto names = ParseLocalStateProfiles(text);
  if (names.size() > kMaxProfilesPerPlace) std::abort();
  for (const std::string& name : names) {
    if (!IsPlainFolderName(name)) std::abort();
  }
  return 0;
}
