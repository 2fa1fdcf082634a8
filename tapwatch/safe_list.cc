#include "tapwatch/safe_list.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/base/crc32.h"
#include "common/port/file_system.h"

namespace qx::tapwatch {
namespace {

// Reads at most max bytes from the start of an open file; false on error.
bool ReadUpTo(port::File* file, size_t max, std::string* out) {
  out->clear();
  char buffer[4096];
  while (out->size() < max) {
    const size_t want = std::min(sizeof(buffer), max - out->size());
    const int64_t got = file->Read(buffer, want);
    if (got < 0) return false;
    if (got == 0) break;
    out->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Leading decimal number with optional minus sign after blanks, as atoi reads
// it; false when there are no digits or it is outside int32_t.
bool LeadingDecimal(const std::string& text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  if (digits == 0) return false;
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) return false;
  *value = static_cast<int32_t>(signed_value);
  return true;
}

// Splits like repeated fgets with a 1023-byte buffer over text-mode input.
std::vector<std::string> TextLines(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && end - start < kSafeListLineLimit) {
      if (text[end++] == '\n') break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool HasVersionOne(const std::vector<std::string>& lines) {
  int32_t version = 0;
  return !lines.empty() && LeadingDecimal(lines[0], &version) && version == 1;
}

}  // namespace

bool HeadCrc(const std::string& path, uint32_t* crc) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) return false;
  uint64_t size = 0;
  if (!file.Size(&size) || size == 0 || size >= (uint64_t{1} << 32)) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, kHeadCrcBytes));
  std::string head;
  if (!ReadUpTo(&file, want, &head) || head.size() != want) return false;
  *crc = Crc32(head.data(), head.size());
  return true;
}

std::vector<int32_t> ParseSafeListText(const std::string& text) {
  std::vector<int32_t> values;
  const std::vector<std::string> lines = TextLines(text);
  if (!HasVersionOne(lines)) return values;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() <= 1) continue;
    int32_t value = 0;
    if (!LeadingDecimal(line, &value) || value == 0 || value == kRemovedValue) continue;
    values.push_back(value);
  }
  return values;
}

std::string FormatSafeListText(const std::vector<int32_t>& values) {
  std::string text = "1\r\n";
  for (int32_t v : values) text += std::to_string(v) + "\r\n";
  return text;
}

bool SafeList::Load(const std::string& file_path) {
  std::vector<int32_t> loaded;
  port::File file;
  std::string text;
  // One byte past the limit tells a file that is too long from one that
  // ends exactly there.
  bool ok = file.Open(file_path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting) &&
            ReadUpTo(&file, kSafeListMaxFileBytes + 1, &text);
  const bool too_large = ok && text.size() > kSafeListMaxFileBytes;
  if (ok && !too_large) {
    loaded = ParseSafeListText(text);
    ok = HasVersionOne(TextLines(text));
  }
  std::lock_guard<std::mutex> hold(lock_);
  values_ = std::move(loaded);
  too_large_ = too_large;
  return ok && !too_large;
}

bool SafeList::too_large() const {
  std::lock_guard<std::mutex> hold(lock_);
  return too_large_;
}

bool SafeList::Save(const std::string& file_path) const {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (too_large_) return false;
    text = FormatSafeListText(values_);
  }
  // Readers may keep the file open while it is rewritten (a reader that lets
  // others write, as most do, must not make the user's mark vanish); one that
  // holds it shut is waited for a moment before the save gives up.
  for (int attempt = 0;; ++attempt) {
    port::File file;
    if (file.Open(file_path, port::Access::kWrite, port::kShareRead, port::Disposition::kCreateAlways)) {
      return file.Write(text.data(), text.size());
    }
    if (attempt + 1 >= kSaveAttempts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSaveRetryMs));
  }
}

bool SafeList::Add(const std::string& path) {
  uint32_t crc = 0;
  if (!HeadCrc(path, &crc)) return false;
  AddValue(crc);
  return true;
}

int32_t SafeList::Find(const std::string& path) const {
  uint32_t crc = 0;
  if (!HeadCrc(path, &crc)) return -1;
  return FindValue(crc);
}

void SafeList::Remove(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index >= 0 && static_cast<size_t>(index) < values_.size()) values_[static_cast<size_t>(index)] = kRemovedValue;
}

void SafeList::AddValue(uint32_t crc) {
  std::lock_guard<std::mutex> hold(lock_);
  values_.push_back(static_cast<int32_t>(crc));
}

int32_t SafeList::FindValue(uint32_t crc) const {
  std::lock_guard<std::mutex> hold(lock_);
  // A removed entry never matches, even a file whose checksum is 0xFFFFFFFF.
  if (static_cast<int32_t>(crc) == kRemovedValue) return -1;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (values_[i] == static_cast<int32_t>(crc)) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<int32_t> SafeList::Values() const {
  std::lock_guard<std::mutex> hold(lock_);
  return values_;
}

}  // namespace qx::tapwatch
