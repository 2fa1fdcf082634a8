/*
 * Decides from the entry's text alone whether it is an absolute path in the given style; the file
 * system is never consulted.
 */
#include "common/format/excluded_dat_entry.h"

namespace qx {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsActiveWindowsEntry(const std::string& entry) {
  if (entry.size() >= 3 && IsDriveLetter(entry[0]) && entry[1] == ':' && entry[2] == '\\') return true;
  if (entry.size() < 2 || entry[0] != '\\' || entry[1] != '\\') return false;
  // "\\server\share": a server name, one "\", then a share name.
  const size_t server_end = entry.find('\\', 2);
  // server_end == 2 means the server name is empty; npos means no share follows.
  if (server_end == std::string::npos || server_end == 2) return false;
  // The share must begin right after the separator, so "\\srv\" and "\\srv\\x" are refused.
  return server_end + 1 < entry.size() && entry[server_end + 1] != '\\';
}

bool IsActivePosixEntry(const std::string& entry) {
  if (entry.empty() || entry[0] != '/') return false;
  // Some part between the separators other than "" and ".".
  size_t start = 1;
  // Walks the parts between slashes; start equals size after a trailing slash, which gives an
  // empty last part. For "/./" every part is "" or ".", so the result is false.
  while (start <= entry.size()) {
    size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    const size_t length = end - start;
    if (length > 1 || (length == 1 && entry[start] != '.')) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool IsActiveExclusionEntry(const std::string& entry, ExcludedDatStyle style) {
  return style == ExcludedDatStyle::kWindows ? IsActiveWindowsEntry(entry) : IsActivePosixEntry(entry);
}

}  // namespace qx
