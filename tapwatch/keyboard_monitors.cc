/*
 * Implements the keyboard-hook heuristic over two module snapshots. FindKeyboardMonitors walks the
 * "after" list, skips entries that IsOldModule matches in "before", and opens each remaining file
 * through the services. It keeps a file only when IsCandidate finds the hook function name and no
 * trusted vendor name in UTF-16LE. A kept module is split into folder and file name and given a
 * display name. It is then dropped if its name is on the ignored list, and otherwise counted as a
 * suspect unless the safe-list callback accepts it. CompareRows and SortState set the row order
 * when a column is sorted.
 */
#include "tapwatch/keyboard_monitors.h"

#include <cstring>

#include "common/port/text.h"

namespace qx::tapwatch {

const char* const kIgnoredModuleNames[3] = {"ole32.dll", "oleaut32.dll", "msshk.dll"};
const char* const kTrustedVendorNames[3] = {"Microsoft Corporation", "Logitech", "Yahoo"};

namespace {

// Only ASCII letters are lowered; bytes of 0x80 and above pass through unchanged, so case folding
// of ANSI or UTF-8 names covers ASCII only.
unsigned char Lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Each byte becomes two, with a zero high byte, which is correct only for ASCII input; for
// example, "Yahoo" becomes 10 bytes.
std::vector<uint8_t> Utf16Le(const char* text) {
  std::vector<uint8_t> out;
  for (; *text != '\0'; ++text) {
    out.push_back(static_cast<uint8_t>(*text));
    out.push_back(0);
  }
  return out;
}

bool IsIgnoredName(const std::string& file_name) {
  for (const char* name : kIgnoredModuleNames) {
    if (EqualIgnoringCase(file_name, name)) return true;
  }
  return false;
}

// Whether the file is a keyboard-monitor candidate; sets its export name (or
// leaves it empty).
bool IsCandidate(const ModuleBytes& bytes, const ByteSearch& search, std::string* export_name) {
  const MappedImage image(bytes.data(), bytes.size());
  // The hook name is searched as its bytes without the terminating zero.
  if (!image.Contains(search, kHookFunctionName, std::strlen(kHookFunctionName))) return false;
  for (const char* vendor : kTrustedVendorNames) {
    const std::vector<uint8_t> wide = Utf16Le(vendor);
    if (image.Contains(search, wide.data(), wide.size())) return false;
  }
  // A failed export lookup leaves the name empty, so DisplayName falls back to the file name.
  if (!image.ExportName(export_name)) export_name->clear();
  return true;
}

// The first `limit` bytes of UTF-8 text, never ending inside a character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // The loop steps back from the byte at limit over continuation bytes (10xxxxxx). For "aé" (61 C3
  // A9) with limit 2, index 2 holds A9, so end moves to 1, and the result is "a".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The export name is 8-bit text in the file, read as ANSI. A module must
// not drop out of the list by exporting a name such as ".dll" that is empty
// once cut, so an empty result falls back to the file name (UTF-8 already).
std::string DisplayName(const std::string& export_name, const std::string& file_name) {
  // Only the last extension is stripped: "hook.v2.dll" gives "hook.v2", and a name without a dot
  // is kept whole.
  const size_t dot = export_name.rfind('.');
  const std::string base = dot == std::string::npos ? export_name : export_name.substr(0, dot);
  if (base.empty()) return CutUtf8(file_name, kDisplayNameLimit);
  // The cut is made in ANSI bytes before conversion, so the UTF-8 result can be longer than the
  // limit.
  return port::AnsiToUtf8(base.substr(0, kDisplayNameLimit));
}

int CompareBytes(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  // When one string is a prefix of the other, the shorter one orders first; for example, "ab"
  // comes before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool IsOldModule(const std::vector<SnapshotEntry>& before, const std::string& path) {
  for (const SnapshotEntry& b : before) {
    // An empty path would contain, and be contained in, every path.
    if (b.path.empty() || path.empty()) continue;
    if (EqualIgnoringCase(b.path, path) || b.path.find(path) != std::string::npos ||
        path.find(b.path) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void SplitModulePath(const std::string& path, std::string* folder, std::string* file_name) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) {
    *folder = path;
    *file_name = path;
    return;
  }
  *folder = path.substr(0, slash);
  *file_name = path.substr(slash + 1);
}

MonitorResult FindKeyboardMonitors(const std::vector<SnapshotEntry>& before,
                                   const std::vector<SnapshotEntry>& after, const MonitorServices& services) {
  // Being static, one default search object serves every call.
  static const DefaultByteSearch default_search;
  const ByteSearch& search = services.search != nullptr ? *services.search : default_search;
  MonitorResult result;
  for (const SnapshotEntry& m : after) {
    if (IsOldModule(before, m.path)) continue;
    std::string export_name;
    {
      // The block closes before the row is built, so each file's bytes are released right after
      // IsCandidate. With no open callback, no entry becomes a row.
      std::unique_ptr<ModuleBytes> bytes = services.open ? services.open(m.path) : nullptr;
      if (bytes == nullptr || !IsCandidate(*bytes, search, &export_name)) continue;
    }
    MonitorRow row;
    row.module.handle = m.handle;
    SplitModulePath(m.path, &row.module.folder, &row.module.file_name);
    row.module.display_name = DisplayName(export_name, row.module.file_name);
    // The ignored-name check runs only after the file has been opened and searched.
    if (IsIgnoredName(row.module.file_name) || row.module.display_name.empty()) continue;
    // The safe list is queried with the path rebuilt from its split parts, and only when the
    // callback is set.
    row.known_safe = services.known_safe && services.known_safe(row.module.folder + "\\" + row.module.file_name);
    if (!row.known_safe) ++result.suspect_count;
    result.rows.push_back(std::move(row));
  }
  return result;
}

int CompareRows(const DetectedModule* a, const DetectedModule* b, int column, bool descending) {
  if (a == nullptr) return 1;
  if (b == nullptr) return 0;
  int c = 0;
  switch (column) {
    case 0: c = CompareBytes(a->display_name, b->display_name); break;
    case 1: c = CompareBytes(a->file_name, b->file_name); break;
    case 3: c = CompareBytes(a->folder, b->folder); break;
    default: break;
  }
  return descending ? -c : c;
}

void SortState::Click(int clicked) {
  // A different column always starts descending; clicking the same column toggles the order.
  descending = clicked == column ? !descending : true;
  column = clicked;
}

}  // namespace qx::tapwatch
