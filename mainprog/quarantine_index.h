// The quarantine's index: one entry per quarantined file, kept in the text
// file "index.txt" in the quarantine folder (docs/quarantine.md).
//
//   QXQINDEX 1
//   <id> TAB <time> TAB <size> TAB <sha256> TAB <stored name> TAB <pest> TAB <original path>
//
// One entry per line, lines end with CR LF (LF alone is read too). Texts are
// UTF-8 with '%', tab, CR, LF and the other control characters written as
// %XX. Reading is bounded (kMaxIndexBytes, kMaxEntries) whatever the file
// holds; a line that does not parse is kept as it is and written back, so a
// damaged line never loses the entries around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/sha256.h"

namespace qx::mainprog {

constexpr char kIndexFileName[] = "index.txt";
constexpr char kIndexFirstLine[] = "QXQINDEX 1";
constexpr size_t kMaxIndexBytes = 16u << 20;
constexpr size_t kMaxEntries = 50000;

struct QuarantineEntry {
  uint32_t id = 0;            // 1 and up, never reused while the entry is there
  std::string time;           // UTC, "2024-05-01T12:30:00Z"
  uint64_t size = 0;          // bytes of the original file
  Sha256Digest digest{};      // of the original bytes
  std::string stored_name;    // the quarantine file's name in the folder
  std::string pest_name;      // as handed over; may be empty
  std::string original_path;  // where the file was (UTF-8)
};

struct QuarantineIndex {
  std::vector<QuarantineEntry> entries;
  std::vector<std::string> damaged_lines;  // kept verbatim, written back last
};

enum class IndexReadResult { kOk, kTooLarge, kNotAnIndex };

// Parses the whole text of an index file. An empty text is an empty index.
// kTooLarge: over kMaxIndexBytes or kMaxEntries (nothing is returned, so a
// caller cannot rewrite a file it did not read whole); kNotAnIndex: the
// first line is not kIndexFirstLine.
IndexReadResult ParseIndex(std::string_view text, QuarantineIndex* index);
std::string FormatIndex(const QuarantineIndex& index);

// The entry with `id`, or null.
const QuarantineEntry* FindEntry(const QuarantineIndex& index, uint32_t id);
// The entry for these very bytes at this very path (the path compared
// without regard to ASCII letter case), or null: one file handed over twice
// gets one entry.
const QuarantineEntry* FindSameFile(const QuarantineIndex& index, const std::string& original_path,
                                    const Sha256Digest& digest);
// One above the highest id in use (1 for an empty index); 0 when the ids are
// exhausted.
uint32_t NextId(const QuarantineIndex& index);
// "00000017.qxq": the quarantine file's name for an id. Not executable on any
// system, and the engine never scans the quarantine folder anyway.
std::string StoredNameFor(uint32_t id);

// Escaping of one field: '%', and every byte below 0x20 or 0x7F as %XX.
std::string EscapeField(std::string_view text);
// False for a '%' not followed by two hexadecimal digits.
bool UnescapeField(std::string_view text, std::string* out);

// Reads and writes the index file of a quarantine folder. Load of a missing
// file gives an empty index. Save writes "index.txt.new", syncs it and
// renames it over the index. The caller holds the folder's lock
// (port::FileLock on the index path) around a load and the save after it.
enum class IndexFileResult { kOk, kUnreadable, kTooLarge, kNotAnIndex, kUnwritable };
IndexFileResult LoadIndexFile(const std::string& path, QuarantineIndex* index);
IndexFileResult SaveIndexFile(const std::string& path, const QuarantineIndex& index);

}  // namespace qx::mainprog
