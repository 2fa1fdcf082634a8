/*
 * Validates and normalizes paths for the exclusion list under POSIX or Windows rules.
 * NormalizeExclusionPath refuses forms whose meaning is unclear, splits off the root with
 * SplitRoot, and takes the folders below it from Components. It resolves "." and ".." lexically
 * against the current folder and joins the result with the style's separator. ListedExclusion
 * marks stored entries that can never match. ScanRootPath joins a relative scan root to the
 * current folder, and ShownPrefix recovers what that join added.
 */
#include "tools/qxscan/exclusion_path.h"

#include <vector>

#include "common/format/excluded_dat_entry.h"

namespace qx::qxscan {
namespace {

bool IsSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits at separators, dropping empty pieces.
std::vector<std::string> Components(const std::string& path, size_t from, PathStyle style) {
  std::vector<std::string> parts;
  std::string piece;
  for (size_t i = from; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i], style)) {
      if (!piece.empty()) parts.push_back(piece);
      piece.clear();
    } else {
      piece += path[i];
    }
  }
  return parts;
}

// The root of an absolute path ("/", "C:\", "\\server\share\") and where the
// rest starts; false for a relative path. Under kWindows a path like "\x"
// has the root "\" (its drive comes from the current folder).
bool SplitRoot(const std::string& path, PathStyle style, std::string* root, size_t* rest) {
  if (style == PathStyle::kPosix) {
    if (path.empty() || path[0] != '/') return false;
    *root = "/";
    *rest = 1;
    return true;
  }
  // "c:/x" is accepted too; the root keeps the letter as given but is always written with a
  // backslash, "c:\".
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2], style)) {
    *root = path.substr(0, 2) + "\\";
    *rest = 3;
    return true;
  }
  if (path.size() >= 2 && IsSeparator(path[0], style) && IsSeparator(path[1], style)) {
    const std::vector<std::string> parts = Components(path, 2, style);
    if (parts.size() < 2) return false;  // refused by the caller
    *root = "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    // Skip the server and share names and the separators around them.
    size_t i = 2;
    for (int names = 0; names < 2; ++names) {
      while (i < path.size() && IsSeparator(path[i], style)) ++i;
      while (i < path.size() && !IsSeparator(path[i], style)) ++i;
    }
    *rest = i;
    return true;
  }
  // A single leading separator under kWindows gives the root "\", which has no drive yet.
  if (!path.empty() && IsSeparator(path[0], style)) {
    *root = "\\";
    *rest = 1;
    return true;
  }
  return false;
}

}  // namespace

bool NormalizeExclusionPath(const std::string& given, const std::string& current_folder, PathStyle style,
                            std::string* out, std::string* error) {
  const char separator = style == PathStyle::kWindows ? '\\' : '/';
  if (given.empty()) {
    *error = "an empty path cannot be excluded";
    return false;
  }
  if (style == PathStyle::kWindows) {
    // Refuses "C:" and "C:x", which name a path relative to that drive's own current folder.
    if (given.size() >= 2 && IsDriveLetter(given[0]) && given[1] == ':' &&
        (given.size() == 2 || !IsSeparator(given[2], style))) {
      *error = "\"" + given + "\" is relative to the current folder of drive " + given.substr(0, 2) +
               "; write the full path (" + given.substr(0, 2) + "\\...)";
      return false;
    }
    if (given.size() >= 4 && IsSeparator(given[0], style) && IsSeparator(given[1], style) &&
        (given[2] == '?' || given[2] == '.') && IsSeparator(given[3], style)) {
      *error = "\"" + given + "\": write the path without its \\\\" + given.substr(2, 1) + "\\ prefix";
      return false;
    }
    // Refuses "\\srv" and "\\srv\", which give a server but no share.
    if (given.size() >= 2 && IsSeparator(given[0], style) && IsSeparator(given[1], style) &&
        Components(given, 2, style).size() < 2) {
      *error = "\"" + given + "\" names no share (\\\\server\\share\\...)";
      return false;
    }
  }

  std::string root;
  size_t rest = 0;
  const bool absolute = SplitRoot(given, style, &root, &rest);
  const std::vector<std::string> parts = Components(given, absolute ? rest : 0, style);
  if (!absolute) {
    bool only_dots = true;
    // Every part must be "." or "..", as in ".", "..\.." or "./".
    for (const std::string& part : parts) only_dots = only_dots && (part == "." || part == "..");
    if (only_dots) {
      *error = "\"" + given + "\" would exclude the whole current folder" +
               (given.find("..") != std::string::npos ? " and more" : "") +
               "; write the folder's full path if that is meant";
      return false;
    }
    // A bare name, also with trailing separators ("bin/").
    size_t end = given.size();
    while (end > 0 && IsSeparator(given[end - 1], style)) --end;
    bool bare = true;
    // "bin/" is bare because no separator comes before the trailing ones. "a/b" is not bare.
    for (size_t i = 0; i < end; ++i) bare = bare && !IsSeparator(given[i], style);
    if (bare) {
      const std::string name = given.substr(0, end);
      *error = "\"" + given + "\" is a bare name, which reads like \"any folder named " + name + "\"; write ." +
               std::string(1, separator) + name + " for the one in the current folder, or its full path";
      return false;
    }
  }

  // The base: the root and the folders that ".." may climb out of.
  std::vector<std::string> resolved;
  // An absolute path with a drive, share or "/" root starts from an empty list, so ".." can never
  // climb above that root.
  if (absolute && root != "\\") {
    // as is
  } else {
    std::string base_root;
    size_t base_rest = 0;
    // A current folder of "\x" has no drive, so it cannot supply one.
    if (!SplitRoot(current_folder, style, &base_root, &base_rest) || base_root == "\\") {
      *error = "the current folder \"" + current_folder + "\" is not an absolute path";
      return false;
    }
    if (absolute) {
      // "\name": the current folder's drive (or share).
      root = base_root;
    } else {
      root = base_root;
      resolved = Components(current_folder, base_rest, style);
    }
  }
  // Example under kWindows: "./bin/../lib/" with current folder "C:\work" starts from root "C:\"
  // and ["work"]. "." is skipped, "bin" is pushed, ".." pops it and "lib" is pushed, giving
  // "C:\work\lib". A ".." on an empty list is dropped, so "C:\a\..\..\b" gives "C:\b".
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  // For example "/" under kPosix, or "C:\a\.." under kWindows.
  if (resolved.empty()) {
    *error = "\"" + given + "\" is the root " + root + " and would exclude everything on it";
    return false;
  }
  std::string path = root;
  for (size_t i = 0; i < resolved.size(); ++i) {
    if (i > 0) path += separator;
    path += resolved[i];
  }
  *out = path;
  return true;
}

std::string ListedExclusion(const std::string& entry, PathStyle style) {
  const ExcludedDatStyle rule = style == PathStyle::kWindows ? ExcludedDatStyle::kWindows : ExcludedDatStyle::kPosix;
  // The marker is added when IsActiveExclusionEntry says the entry takes no part in matching.
  return IsActiveExclusionEntry(entry, rule) ? entry : entry + kInactiveMark;
}

std::string ScanRootPath(const std::string& given, const std::string& current_folder, PathStyle style) {
  // An empty current folder, or a root starting with a separator, is returned unchanged.
  if (given.empty() || current_folder.empty() || IsSeparator(given[0], style)) return given;
  if (style == PathStyle::kWindows && given.size() >= 2 && IsDriveLetter(given[0]) && given[1] == ':') return given;
  // Avoids a doubled separator: "src" in "/" gives "/src", and "src" in "/home/u" gives
  // "/home/u/src".
  if (IsSeparator(current_folder.back(), style)) return current_folder + given;
  return current_folder + (style == PathStyle::kWindows ? '\\' : '/') + given;
}

std::string ShownPrefix(const std::string& given, const std::string& scanned) {
  // Only the end of scanned is compared. "src" and "/home/u/src" give "/home/u/". A scanned equal
  // to given, or not ending in it, gives an empty prefix.
  if (scanned.size() <= given.size() || scanned.compare(scanned.size() - given.size(), given.size(), given) != 0) {
    return std::string();
  }
  return scanned.substr(0, scanned.size() - given.size());
}

}  // namespace qx::qxscan
