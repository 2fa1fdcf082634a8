/*
 * Holds the twexc exclusion table behind a mutex. Load reads the whole file, bounded by
 * kExclusionMaxBytes, and hands the bytes to LoadImage. LoadImage parses them, converts the names
 * from ANSI to UTF-8 and replaces the entries only when all of that succeeds. Match then scans the
 * records in file order for the first whose name and checksum both fit.
 */
#include "tapwatch/keylogger_exclusions.h"

#include "common/port/file_system.h"
#include "common/port/text.h"

namespace qx::tapwatch {
namespace {

// Folds only ASCII A to Z; other bytes, UTF-8 sequences included, must be identical, and strings
// of different byte lengths never match.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool KeyloggerExclusions::Load(const std::string& path) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) return false;
  uint64_t size = 0;
  // The size is checked before the buffer is allocated, so an oversized file is refused unread.
  if (!file.Size(&size) || size > kExclusionMaxBytes) return false;
  std::vector<uint8_t> image(static_cast<size_t>(size));
  size_t have = 0;
  while (have < image.size()) {
    const int64_t got = file.Read(image.data() + have, image.size() - have);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  // A short or failed read ends the loop, and the image is cut to the bytes that arrived.
  image.resize(have);
  return LoadImage(image.data(), image.size());
}

bool KeyloggerExclusions::LoadImage(const uint8_t* data, size_t size) {
  std::vector<ExclusionEntry> entries;
  // An empty image is passed as nullptr rather than an empty vector's data pointer; on failure the
  // method returns before taking the lock, so the old table stays.
  if (!ParseTwexcImage(size == 0 ? nullptr : data, size, &entries, kExclusionMaxBytes)) return false;
  // The file's names are ANSI; inside they are compared as UTF-8.
  for (ExclusionEntry& entry : entries) entry.name = port::AnsiToUtf8(entry.name);
  std::lock_guard<std::mutex> hold(lock_);
  entries_ = std::move(entries);
  loaded_ = true;
  return true;
}

bool KeyloggerExclusions::Loaded() const {
  std::lock_guard<std::mutex> hold(lock_);
  return loaded_;
}

bool KeyloggerExclusions::Match(const std::string& display_name, uint32_t crc, size_t* index) const {
  // 0xFFFFFFFF is folded into 0, the value that matches any record checksum.
  if (crc == 0xFFFFFFFFu) crc = 0;
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ExclusionEntry& e = entries_[i];
    const bool name = e.name.empty() || display_name.empty() || SameTextIgnoringCase(e.name, display_name);
    const bool checksum = crc == 0 || e.head_crc == 0 || e.head_crc == crc;
    if (name && checksum) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

}  // namespace qx::tapwatch
