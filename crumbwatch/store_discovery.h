// Where the browsers keep their cookie stores: a table of known places
// (Windows and Linux), the profiles each place lists (Firefox's
// profiles.ini, the Chromium family's "Local State"), and any folder a user
// names (a setting, a command-line option). Every file read here is read
// within a size limit and every list within a count; a profile name that
// is not one plain folder name is ignored.
//
// Thread safety: the functions share no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "crumbwatch/cookie_store.h"
#include "crumbwatch/profile_lists.h"

namespace qx::crumbwatch {

// The folders the known places are relative to; an empty one has no places.
struct PlaceRoots {
  std::string app_data;        // Windows: %APPDATA%
  std::string local_app_data;  // Windows: %LOCALAPPDATA%
  std::string home;            // POSIX: $HOME
  std::string config_home;     // POSIX: $XDG_CONFIG_HOME, else $HOME/.config
};

enum class PlaceRoot { kAppData, kLocalAppData, kHome, kConfigHome };

struct BrowserPlace {
  StoreKind kind;
  const char* browser;
  PlaceRoot root;
  const char* folder;  // relative to the root, "/" between names
  // The folder is itself the one profile (no "Local State" profile list).
  bool single_profile;
};

// Every known place, Windows and Linux ones together; the roots decide
// which exist on a machine.
const std::vector<BrowserPlace>& KnownPlaces();

// The stores in the known places under `roots`, each place's profiles in
// the order its list gives them. `separator` joins paths.
std::vector<CookieStore> FindKnownStores(const PlaceRoots& roots, char separator);

// The stores a user-named folder holds: a Firefox profile (cookies.sqlite),
// a Firefox root (profiles.ini), a Chromium profile (Network/Cookies or
// Cookies) or a Chromium user-data folder (Local State). Browser names are
// "firefox" and "chromium" then; the profile is the folder's last name.
std::vector<CookieStore> FindStoresIn(const std::string& folder, char separator);

// The roots of the machine this runs on, from its environment.
PlaceRoots EnvironmentRoots();

}  // namespace qx::crumbwatch
