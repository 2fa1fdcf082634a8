/*
 * Reads and writes the quarantine index: a first line equal to kIndexFirstLine, then one
 * tab-separated line per entry with seven fields (id, time, size, SHA-256 hex, stored name, pest
 * name, original path). Text fields are escaped as %XX for '%' and control bytes, so a tab or line
 * break inside a field can never split a line. ParseIndex keeps lines it cannot read, and lines
 * repeating an id, as `damaged_lines`; FormatIndex writes them back after the entries, and NextId
 * never hands out their ids again. LoadIndexFile treats a missing file as an empty index;
 * SaveIndexFile writes a ".new" file, syncs it, and renames it over the old one.
 */
#include "mainprog/quarantine_index.h"

#include <cstdio>

#include "common/port/file_system.h"

namespace qx::mainprog {
namespace {

constexpr size_t kFieldCount = 7;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain decimal digits only, no sign or spaces; 20 digits is the length of UINT64_MAX.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Overflow is checked before multiplying. With max 4294967295 and v 429496729, digit 5 passes
    // ((4294967295 - 5) / 10 = 429496729) and gives max exactly, while digit 6 fails (limit
    // 429496728).
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// Splits at every tab. More than seven fields stops the loop early, and fewer than seven fails the
// count check below.
bool ParseEntry(std::string_view line, QuarantineEntry* entry) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
    // Stops the split as soon as an eighth field appears, so a long line is not cut into many
    // pieces first.
    if (fields.size() > kFieldCount) return false;
  }
  if (fields.size() != kFieldCount) return false;
  uint64_t id = 0;
  QuarantineEntry read;
  // The id must fit 32 bits and be non-zero, since 0 is what NextId returns when no id is left;
  // each text field must unescape, and stored name and original path must not be empty.
  if (!ParseNumber(fields[0], 0xFFFFFFFFu, &id) || id == 0 || !ParseNumber(fields[2], UINT64_MAX, &read.size) ||
      !ParseSha256Hex(std::string(fields[3]), &read.digest) || !UnescapeField(fields[1], &read.time) ||
      !UnescapeField(fields[4], &read.stored_name) || !UnescapeField(fields[5], &read.pest_name) ||
      !UnescapeField(fields[6], &read.original_path) || read.stored_name.empty() || read.original_path.empty()) {
    return false;
  }
  // A stored name is a plain name inside the folder, never a path.
  if (read.stored_name.find_first_of("/\\:") != std::string::npos || read.stored_name == "." ||
      read.stored_name == "..") {
    return false;
  }
  read.id = static_cast<uint32_t>(id);
  *entry = std::move(read);
  return true;
}

// ASCII-only folding, so the result does not depend on the locale; bytes outside A to Z must match
// exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SamePathNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Escapes '%', every byte below 0x20 (tab, CR and LF among them) and 0x7F as '%' plus two
// upper-case hex digits: a tab becomes "%09", '%' becomes "%25". Bytes from 0x80 up pass through,
// so UTF-8 paths stay readable.
std::string EscapeField(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '%' || b < 0x20 || b == 0x7F) {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool UnescapeField(std::string_view text, std::string* out) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Both hex cases are accepted: "%41" gives 'A'. A '%' without two hex digits after it, as in
    // "a%2", fails the whole field, and `out` is left as it was.
    const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *out = std::move(result);
  return true;
}

IndexReadResult ParseIndex(std::string_view text, QuarantineIndex* index) {
  *index = QuarantineIndex();
  if (text.size() > kMaxIndexBytes) return IndexReadResult::kTooLarge;
  // Empty text counts as an empty index; non-empty text must start with the first line, or it is
  // kNotAnIndex.
  if (text.empty()) return IndexReadResult::kOk;
  QuarantineIndex read;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A trailing CR is dropped, so files with CRLF and LF line ends read alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kIndexFirstLine) return IndexReadResult::kNotAnIndex;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    // Damaged lines count against kMaxEntries too, so a file of bad lines cannot grow
    // `damaged_lines` without bound.
    if (read.entries.size() + read.damaged_lines.size() >= kMaxEntries) return IndexReadResult::kTooLarge;
    QuarantineEntry entry;
    // For a repeated id, the first line wins and the later one goes to `damaged_lines`.
    if (ParseEntry(line, &entry) && FindEntry(read, entry.id) == nullptr) {
      read.entries.push_back(std::move(entry));
    } else {
      read.damaged_lines.emplace_back(line);
    }
  }
  *index = std::move(read);
  return IndexReadResult::kOk;
}

// Writes CRLF line ends; damaged lines come after all entries, so saving may change their order
// relative to the entries.
std::string FormatIndex(const QuarantineIndex& index) {
  std::string text = std::string(kIndexFirstLine) + "\r\n";
  for (const QuarantineEntry& e : index.entries) {
    text += std::to_string(e.id) + "\t" + EscapeField(e.time) + "\t" + std::to_string(e.size) + "\t" +
            Sha256Hex(e.digest) + "\t" + EscapeField(e.stored_name) + "\t" + EscapeField(e.pest_name) + "\t" +
            EscapeField(e.original_path) + "\r\n";
  }
  for (const std::string& line : index.damaged_lines) text += line + "\r\n";
  return text;
}

const QuarantineEntry* FindEntry(const QuarantineIndex& index, uint32_t id) {
  for (const QuarantineEntry& e : index.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const QuarantineEntry* FindSameFile(const QuarantineIndex& index, const std::string& original_path,
                                    const Sha256Digest& digest) {
  for (const QuarantineEntry& e : index.entries) {
    if (e.digest == digest && SamePathNoCase(e.original_path, original_path)) return &e;
  }
  return nullptr;
}

uint32_t NextId(const QuarantineIndex& index) {
  uint32_t highest = 0;
  // Example: entries 1 and 3 plus a damaged line starting "7\t" give 8.
  for (const QuarantineEntry& e : index.entries) highest = e.id > highest ? e.id : highest;
  // Damaged lines may hold ids too: never hand one of theirs out again.
  for (const std::string& line : index.damaged_lines) {
    uint64_t id = 0;
    if (ParseNumber(std::string_view(line).substr(0, line.find('\t')), 0xFFFFFFFFu, &id) && id > highest) {
      highest = static_cast<uint32_t>(id);
    }
  }
  // Returns 0 when 0xFFFFFFFF is already taken; ParseEntry never accepts 0 as an id, so the caller
  // can tell that no id is left.
  return highest == 0xFFFFFFFFu ? 0 : highest + 1;
}

std::string StoredNameFor(uint32_t id) {
  char name[32];
  // Zero-padded to at least eight digits: id 7 gives "00000007.qxq"; the 32-byte buffer holds even
  // the largest 32-bit id.
  std::snprintf(name, sizeof name, "%08u.qxq", static_cast<unsigned>(id));
  return name;
}

IndexFileResult LoadIndexFile(const std::string& path, QuarantineIndex* index) {
  *index = QuarantineIndex();
  port::File in;
  port::OpenError error = port::OpenError::kNone;
  if (!in.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting, &error)) {
    // A missing file is an empty index with kOk; any other open failure is kUnreadable.
    return error == port::OpenError::kNotFound ? IndexFileResult::kOk : IndexFileResult::kUnreadable;
  }
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const int64_t got = in.Read(buffer, sizeof buffer);
    if (got < 0) return IndexFileResult::kUnreadable;
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Checked while reading, so an oversized file stops at the first read that passes
    // kMaxIndexBytes.
    if (text.size() > kMaxIndexBytes) return IndexFileResult::kTooLarge;
  }
  switch (ParseIndex(text, index)) {
    case IndexReadResult::kOk:
      return IndexFileResult::kOk;
    case IndexReadResult::kTooLarge:
      return IndexFileResult::kTooLarge;
    case IndexReadResult::kNotAnIndex:
      return IndexFileResult::kNotAnIndex;
  }
  // Reached only for a value outside the enum's three cases.
  return IndexFileResult::kUnreadable;
}

// The new text goes to path + ".new", is synced, then renamed over `path`, so the old index stays
// whole until the rename; on any failure the ".new" file is deleted.
IndexFileResult SaveIndexFile(const std::string& path, const QuarantineIndex& index) {
  const std::string text = FormatIndex(index);
  const std::string fresh = path + ".new";
  port::File out;
  if (!out.Open(fresh, port::Access::kWrite, port::kShareNone, port::Disposition::kCreateAlways) ||
      !out.Write(text.data(), text.size()) || !out.Sync()) {
    out.Close();
    port::DeletePath(fresh);
    return IndexFileResult::kUnwritable;
  }
  out.Close();
  if (!port::RenamePath(fresh, path)) {
    port::DeletePath(fresh);
    return IndexFileResult::kUnwritable;
  }
  return IndexFileResult::kOk;
}

}  // namespace qx::mainprog
