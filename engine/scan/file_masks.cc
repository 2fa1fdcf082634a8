#include "engine/scan/file_masks.h"

#include <utility>

namespace qx {

bool WildcardMatch(const char* pattern, const char* name) {
  // Before the first "*" every character must match in place.
  while (*name != '\0' && *pattern != '*') {
    if (*pattern != '?' && *pattern != *name) return false;
    ++pattern;
    ++name;
  }
  // From here on a mismatch retries the part after the latest "*" one name
  // character further on; earlier stars never need revisiting.
  const char* resume_pattern = nullptr;
  const char* resume_name = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      ++pattern;
      if (*pattern == '\0') return true;
      resume_pattern = pattern;
      resume_name = name + 1;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else {
      pattern = resume_pattern;
      name = resume_name++;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void UpperCaseAscii(std::string* text) {
  for (char& c : *text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

bool MaskSet::Accepts(const std::string& name) const {
  std::string upper = name;
  UpperCaseAscii(&upper);
  bool accepted = false;
  for (const Mask& mask : masks_) {
    if (mask.pattern.empty()) continue;  // an empty mask matches nothing
    if (!WildcardMatch(mask.pattern.c_str(), upper.c_str())) continue;
    if (mask.negative) return false;
    accepted = true;
  }
  return accepted;
}

namespace {

bool AppendMask(std::string piece, std::vector<MaskSet::Mask>* masks) {
  if (piece.size() > kMaxMaskLength) return false;
  UpperCaseAscii(&piece);
  MaskSet::Mask mask;
  mask.negative = piece.size() >= 2 && piece[0] == '!';
  mask.pattern = mask.negative ? piece.substr(1) : std::move(piece);
  masks->push_back(std::move(mask));
  return true;
}

}  // namespace

bool ParseMaskText(const char* text, MaskSet* out) {
  if (text == nullptr) return false;
  std::vector<MaskSet::Mask> masks;
  std::string piece;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ';') {
      piece.push_back(*c);
      continue;
    }
    if (!AppendMask(std::move(piece), &masks)) return false;
    piece.clear();
  }
  if (!piece.empty() && !AppendMask(std::move(piece), &masks)) return false;
  *out = MaskSet(std::move(masks));
  return true;
}

int32_t FileMaskList::Set(const char* text) {
  auto parsed = std::make_shared<MaskSet>();
  if (!ParseMaskText(text, parsed.get())) return 0;
  const auto count = static_cast<int32_t>(parsed->masks().size());
  std::shared_ptr<const MaskSet> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::exchange(current_, std::move(parsed));
  }
  // `old` is released here, outside the lock; readers may still hold it.
  return count;
}

std::shared_ptr<const MaskSet> FileMaskList::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

}  // namespace qx
