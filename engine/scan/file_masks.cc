/*
 * Matches file names against semicolon-separated, case-insensitive mask lists. ParseMaskText
 * splits the text, upper-cases each piece and marks a leading "!" as negative; MaskSet classifies
 * each pattern once into a shape, so suffix and substring masks avoid general wildcard matching.
 * Accepts upper-cases the name and rejects it at once on any negative match, else accepts it when
 * some positive mask matched. FileMaskList keeps the current MaskSet behind a shared pointer
 * swapped under a mutex, so a reader's snapshot stays valid after a new Set.
 */
#include "engine/scan/file_masks.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace qx {

// "*" matches any run and "?" one character; comparison is byte-exact, so callers upper-case both
// sides. Example: "A*C" on "ABC" first tries "C" against "B", fails, and resumes with "C" against
// "C".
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
      // The second loop only starts at a "*", so resume_pattern is set before any mismatch reaches
      // here.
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

// shapes_[i] always describes masks_[i]; Accepts indexes both together.
MaskSet::MaskSet(std::vector<Mask> masks) : masks_(std::move(masks)) {
  shapes_.reserve(masks_.size());
  for (const Mask& mask : masks_) shapes_.push_back(ShapeOf(mask.pattern));
}

// "*.EXE" is a suffix (only its first character is wild), "*TMP*" contains (stars only at both
// ends), anything else goes to WildcardMatch. "*" alone is a suffix of length 0 and matches every
// name. A pattern with an embedded zero stays wildcard, so it is read, like the name, only up to
// that zero.
MaskSet::Shape MaskSet::ShapeOf(const std::string& pattern) {
  if (pattern.empty() || pattern[0] != '*' || pattern.find('\0') != std::string::npos) return Shape::kWildcard;
  const size_t last_wild = pattern.find_last_of("*?");
  if (last_wild == 0) return Shape::kSuffix;
  if (pattern.back() == '*' && pattern.size() >= 2 && pattern.find_first_of("*?", 1) == pattern.size() - 1) {
    return Shape::kContains;
  }
  return Shape::kWildcard;
}

bool MaskSet::Matches(const Mask& mask, Shape shape, const char* name, size_t length) {
  const std::string& pattern = mask.pattern;
  switch (shape) {
    case Shape::kSuffix: {
      // Skips the leading "*": "*.EXE" compares the last 4 bytes of the name.
      const size_t n = pattern.size() - 1;
      return length >= n && std::memcmp(name + length - n, pattern.data() + 1, n) == 0;
    }
    case Shape::kContains: {
      // Drops both stars; "**" leaves an empty needle, which every name contains.
      const size_t n = pattern.size() - 2;
      return std::string_view(name, length).find(std::string_view(pattern.data() + 1, n)) != std::string_view::npos;
    }
    case Shape::kWildcard: break;
  }
  return WildcardMatch(pattern.c_str(), name);
}

// Reduces each path component to the name Windows writes: the text after the first ":" is cut and
// trailing dots and spaces are stripped, keeping separators. Example: "dir. \\evil.exe:ads"
// becomes "dir\\evil.exe".
std::string WindowsFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  size_t start = 0;
  for (;;) {
    const size_t sep = name.find_first_of("\\/", start);
    std::string part = name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // "name:stream" writes the file "name" (with a stream inside it).
    const size_t colon = part.find(':');
    if (colon != std::string::npos) part.resize(colon);
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    out += part;
    if (sep == std::string::npos) break;
    out += name[sep];
    start = sep + 1;
  }
  return out;
}

// With no masks, or only empty ones, nothing is accepted.
bool MaskSet::Accepts(const std::string& name) const {
  // The match sees the name up to its first zero, as a C string, upper-cased:
  // on the stack when it fits (asked for every file a walk meets).
  char small[256];
  std::string large;
  const size_t length = std::strlen(name.c_str());
  char* upper = small;
  if (length >= sizeof small) {
    large.assign(name.c_str(), length);
    upper = large.data();
  } else {
    std::memcpy(small, name.c_str(), length + 1);
  }
  for (size_t i = 0; i < length; ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  bool accepted = false;
  for (size_t i = 0; i < masks_.size(); ++i) {
    const Mask& mask = masks_[i];
    if (mask.pattern.empty()) continue;  // an empty mask matches nothing
    if (!Matches(mask, shapes_[i], upper, length)) continue;
    // A negative match rejects even when an earlier positive mask matched.
    if (mask.negative) return false;
    accepted = true;
  }
  return accepted;
}

namespace {

// A piece longer than kMaxMaskLength fails the whole parse. A lone "!" is kept as the positive
// pattern "!", and an empty piece from ";;" becomes an empty mask.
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

// On failure *out is left as it was. "*.EXE;!*.TMP" gives two masks; a trailing ";" adds none, and
// empty text gives an empty set.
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

// Returns the number of masks, or 0 when the text fails to parse, in which case the current set
// stays. Text holding no masks also returns 0.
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

// Readers match against the returned snapshot without the lock; a concurrent Set does not change
// it.
std::shared_ptr<const MaskSet> FileMaskList::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

}  // namespace qx
