/*
 * Finds cookie stores on disk and describes each one as a CookieStore: its kind, browser label,
 * profile name, store path and candidate lock files in the browser's folders. FindKnownStores
 * walks a fixed table of folders under roots such as those EnvironmentRoots reads. FindStoresIn
 * looks at one given folder and decides from the files in it what kind of folder it is. Profile
 * lists come from profiles.ini or Local State, read with size limits and parsed by the
 * profile_lists functions. A store is added only when its database file exists.
 */
#include "crumbwatch/store_discovery.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/port/file_system.h"
#include "common/port/system.h"

namespace qx::crumbwatch {
namespace {

constexpr char kFirefoxStore[] = "cookies.sqlite";
constexpr char kProfilesIni[] = "profiles.ini";
constexpr char kLocalState[] = "Local State";

// Returns false when the attributes cannot be read, which covers a missing path; *is_directory is
// then left unchanged.
bool Exists(const std::string& path, bool* is_directory = nullptr) {
  port::PathAttributes attributes;
  if (!port::GetPathAttributes(path, &attributes)) return false;
  if (is_directory != nullptr) *is_directory = attributes.is_directory;
  return true;
}

bool IsFile(const std::string& path) {
  bool directory = false;
  return Exists(path, &directory) && !directory;
}

// The whole file when it is at most `limit` bytes; false otherwise.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting)) return false;
  text->clear();
  char buffer[16 * 1024];
  for (;;) {
    const int64_t got = file.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    if (text->size() + static_cast<size_t>(got) > limit) return false;
    text->append(buffer, static_cast<size_t>(got));
  }
}

// "a/b" with the platform's separator.
std::string Native(std::string_view relative, char separator) {
  std::string path(relative);
  // Only '/' is replaced: "Network/Cookies" with '\' gives "Network\Cookies".
  std::replace(path.begin(), path.end(), '/', separator);
  return path;
}

std::string Join(const std::string& folder, std::string_view relative, char separator) {
  return folder + separator + Native(relative, separator);
}

// Trailing separators are dropped first, keeping a lone "/", so "C:\a\Default\" gives "Default".
std::string LastName(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const size_t slash = path.find_last_of("/\\");
  // Returns an empty string when there is no separator or the only one is at the start, as in
  // "/x"; FindStoresIn then adds no parent lock folder.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

CookieStore FirefoxStore(const std::string& browser, const std::string& profile_folder, char separator) {
  CookieStore store;
  store.kind = StoreKind::kFirefox;
  store.browser = browser;
  store.profile = LastName(profile_folder);
  // The path is set without checking that it exists; every caller checks for the file first.
  store.path = profile_folder + separator + kFirefoxStore;
  // Windows: parent.lock held without sharing; Linux: the link "lock" and
  // the advisory lock on ".parentlock".
  for (const char* lock : {"parent.lock", "lock", ".parentlock"}) {
    store.lock_files.push_back(profile_folder + separator + lock);
  }
  return store;
}

// The Chromium store in a profile folder: Network/Cookies, or the older
// Cookies; false when neither is there.
bool ChromiumStore(const std::string& browser, const std::string& profile_folder,
                   const std::vector<std::string>& lock_folders, char separator, CookieStore* store) {
  store->kind = StoreKind::kChromium;
  store->browser = browser;
  store->profile = LastName(profile_folder);
  store->path = Join(profile_folder, "Network/Cookies", separator);
  // Network/Cookies is preferred; the older location is tried only when that is not a file.
  if (!IsFile(store->path)) {
    store->path = profile_folder + separator + "Cookies";
    if (!IsFile(store->path)) return false;
  }
  // Windows: "lockfile" held without sharing; Linux: the link
  // "SingletonLock"; both in the user-data folder.
  store->lock_files.clear();
  for (const std::string& folder : lock_folders) {
    for (const char* lock : {"lockfile", "SingletonLock"}) store->lock_files.push_back(folder + separator + lock);
  }
  return true;
}

void AddFirefoxRoot(const std::string& browser, const std::string& root, char separator,
                    std::vector<CookieStore>* stores) {
  std::string text;
  // A missing or unreadable profiles.ini, or one larger than kMaxProfilesIniBytes, adds nothing.
  if (!ReadSmallFile(root + separator + kProfilesIni, kMaxProfilesIniBytes, &text)) return;
  for (const IniProfile& profile : ParseProfilesIni(text)) {
    // Relative paths are joined under the root with '/' turned into the separator; absolute paths
    // are used as written.
    const std::string folder = profile.relative ? Join(root, profile.path, separator) : profile.path;
    if (IsFile(folder + separator + kFirefoxStore)) stores->push_back(FirefoxStore(browser, folder, separator));
  }
}

void AddChromiumRoot(const std::string& browser, const std::string& root, bool single_profile, char separator,
                     std::vector<CookieStore>* stores) {
  CookieStore store;
  // A single-profile place keeps its store directly in the root, which is also where its lock
  // files are looked for.
  if (single_profile) {
    if (ChromiumStore(browser, root, {root}, separator, &store)) stores->push_back(store);
    return;
  }
  std::string text;
  std::vector<std::string> names;
  if (ReadSmallFile(root + separator + kLocalState, kMaxLocalStateBytes, &text)) {
    names = ParseLocalStateProfiles(text);
  }
  // When Local State is missing, too large, unparseable or lists no plain names, "Default" is
  // tried as the only profile.
  if (names.empty()) names.push_back("Default");
  for (const std::string& name : names) {
    if (ChromiumStore(browser, root + separator + name, {root}, separator, &store)) stores->push_back(store);
  }
}

}  // namespace

const std::vector<BrowserPlace>& KnownPlaces() {
  // Each entry gives the kind, browser label, root, a '/'-separated folder below the root, and
  // whether that folder is itself the only profile. Entries for both platforms are listed; with
  // EnvironmentRoots the other platform's roots stay empty and FindKnownStores skips them.
  static const std::vector<BrowserPlace> places = {
      // Windows
      {StoreKind::kFirefox, "firefox", PlaceRoot::kAppData, "Mozilla/Firefox", false},
      {StoreKind::kChromium, "chrome", PlaceRoot::kLocalAppData, "Google/Chrome/User Data", false},
      {StoreKind::kChromium, "edge", PlaceRoot::kLocalAppData, "Microsoft/Edge/User Data", false},
      {StoreKind::kChromium, "brave", PlaceRoot::kLocalAppData, "BraveSoftware/Brave-Browser/User Data", false},
      {StoreKind::kChromium, "vivaldi", PlaceRoot::kLocalAppData, "Vivaldi/User Data", false},
      {StoreKind::kChromium, "chromium", PlaceRoot::kLocalAppData, "Chromium/User Data", false},
      {StoreKind::kChromium, "opera", PlaceRoot::kAppData, "Opera Software/Opera Stable", true},
      {StoreKind::kChromium, "opera-gx", PlaceRoot::kAppData, "Opera Software/Opera GX Stable", true},
      // Linux
      {StoreKind::kFirefox, "firefox", PlaceRoot::kHome, ".mozilla/firefox", false},
      {StoreKind::kFirefox, "firefox", PlaceRoot::kHome, "snap/firefox/common/.mozilla/firefox", false},
      {StoreKind::kChromium, "chrome", PlaceRoot::kConfigHome, "google-chrome", false},
      {StoreKind::kChromium, "chromium", PlaceRoot::kConfigHome, "chromium", false},
      {StoreKind::kChromium, "edge", PlaceRoot::kConfigHome, "microsoft-edge", false},
      {StoreKind::kChromium, "brave", PlaceRoot::kConfigHome, "BraveSoftware/Brave-Browser", false},
      {StoreKind::kChromium, "vivaldi", PlaceRoot::kConfigHome, "vivaldi", false},
      {StoreKind::kChromium, "opera", PlaceRoot::kConfigHome, "opera", true},
  };
  return places;
}

std::vector<CookieStore> FindKnownStores(const PlaceRoots& roots, char separator) {
  std::vector<CookieStore> stores;
  for (const BrowserPlace& place : KnownPlaces()) {
    const std::string* root = nullptr;
    switch (place.root) {
      case PlaceRoot::kAppData: root = &roots.app_data; break;
      case PlaceRoot::kLocalAppData: root = &roots.local_app_data; break;
      case PlaceRoot::kHome: root = &roots.home; break;
      case PlaceRoot::kConfigHome: root = &roots.config_home; break;
    }
    // A root that is empty, or never chosen by the switch, skips the entry.
    if (root == nullptr || root->empty()) continue;
    const std::string folder = Join(*root, place.folder, separator);
    bool directory = false;
    // A missing folder, or a file in its place, is skipped.
    if (!Exists(folder, &directory) || !directory) continue;
    if (place.kind == StoreKind::kFirefox) {
      AddFirefoxRoot(place.browser, folder, separator, &stores);
    } else {
      AddChromiumRoot(place.browser, folder, place.single_profile, separator, &stores);
    }
  }
  return stores;
}

std::vector<CookieStore> FindStoresIn(const std::string& given, char separator) {
  std::string folder = given;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::vector<CookieStore> stores;
  // The order of checks decides the folder's kind: a kFirefox profile, then a folder with
  // profiles.ini, then one with Local State, and otherwise a kChromium profile folder. The given
  // folder names no browser, so generic labels are used.
  if (IsFile(folder + separator + kFirefoxStore)) {
    stores.push_back(FirefoxStore("firefox", folder, separator));
  } else if (IsFile(folder + separator + kProfilesIni)) {
    AddFirefoxRoot("firefox", folder, separator, &stores);
  } else if (IsFile(folder + separator + kLocalState)) {
    AddChromiumRoot("chromium", folder, false, separator, &stores);
  } else {
    // A profile folder: the browser's lock is in its parent (the user-data
    // folder), or in the folder itself for a browser of one profile.
    std::vector<std::string> lock_folders = {folder};
    const std::string parent = Parent(folder);
    if (!parent.empty()) lock_folders.push_back(parent);
    CookieStore store;
    // Lock files are looked for in both the folder itself and its parent.
    if (ChromiumStore("chromium", folder, lock_folders, separator, &store)) stores.push_back(store);
  }
  return stores;
}

PlaceRoots EnvironmentRoots() {
  PlaceRoots roots;
#ifdef _WIN32
  roots.app_data = port::EnvironmentValue("APPDATA");
  roots.local_app_data = port::EnvironmentValue("LOCALAPPDATA");
#else
  roots.home = port::EnvironmentValue("HOME");
  roots.config_home = port::EnvironmentValue("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME falls back to HOME + "/.config"; on Windows only the two AppData roots are
  // set.
  if (roots.config_home.empty() && !roots.home.empty()) roots.config_home = roots.home + "/.config";
#endif
  return roots;
}

}  // namespace qx::crumbwatch
