// The file-mask list that selects which files a folder walk or an archive scan
// looks at, and the wildcard match behind it. Portable; no I/O.
//
// A mask is a pattern of "*" (any run of characters, "." and "\" included),
// "?" (exactly one character) and literal characters, matched against the
// whole name. A mask that starts with "!" and has at least one more character
// is negative: a name it matches is rejected whatever else matches. Masks and
// names are compared upper-cased (ASCII a-z only), byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx {

// True when `pattern` covers all of `name`. Both must already be upper-cased
// (or otherwise in the same case) and zero-terminated; neither may be null.
// Backtracks only to the most recent "*", so the cost is bounded by
// strlen(pattern) * strlen(name) even for patterns like "*A*A*A*B".
bool WildcardMatch(const char* pattern, const char* name);

// Upper-cases ASCII a-z in place; every other byte is left as it is.
void UpperCaseAscii(std::string* text);

// The name a file given `name` gets on Windows, folder by folder: a
// ":stream" suffix cut (the data goes into the file before the colon) and
// trailing dots and blanks dropped. "EVIL.EXE. ", "evil.exe::$DATA" and
// "evil.exe:x" all make "evil.exe". "\\" and "/" between folders are kept.
// The archive scan judges entry names this way too; names on disk are what
// they are.
std::string WindowsFileName(const std::string& name);

// One parsed, immutable list of masks. Cheap to share between threads.
class MaskSet {
 public:
  struct Mask {
    std::string pattern;  // upper-cased, without the leading "!" of a negative mask
    bool negative = false;
  };

  MaskSet() = default;
  explicit MaskSet(std::vector<Mask> masks);

  // Whether the list selects `name` (a file name, or an archive entry's
  // stored name with its inner folders): the name is upper-cased, the masks
  // are tried in order, a matching negative mask rejects at once, a matching
  // positive mask marks the name accepted. An empty mask matches nothing and
  // an empty list accepts nothing.
  bool Accepts(const std::string& name) const;

  const std::vector<Mask>& masks() const { return masks_; }

 private:
  // How a pattern is matched. Most lists hold only "*.EXT" and "*.*" shapes,
  // which need no backtracking: "*" then a literal is a suffix test, "*", a
  // literal and "*" a substring test. Both answer exactly as WildcardMatch.
  enum class Shape : uint8_t { kWildcard, kSuffix, kContains };
  static Shape ShapeOf(const std::string& pattern);
  static bool Matches(const Mask& mask, Shape shape, const char* name, size_t length);

  std::vector<Mask> masks_;
  std::vector<Shape> shapes_;  // one per mask
};

// The longest mask, in characters (the "!" of a negative mask included).
constexpr size_t kMaxMaskLength = 255;

// The list the engine starts with: every name with a "." except images,
// Java sources and classes, Java archives and object libraries.
constexpr char kDefaultFileMasks[] = "*.*;!*.GIF;!*.ICO;!*.JAVA;!*.CLASS;!*.JAR;!*.BMP;!*.LIB";

// Parses mask text: the text is split at every ";"; each piece before a ";"
// is stored (even an empty one), and a non-empty last piece is stored. So
// "a;;b" gives three masks (the middle one empty), "a;" one, "" none.
// Returns false, leaving *out untouched, when text is null or any piece is
// longer than kMaxMaskLength: an over-long mask refuses the whole text rather
// than being cut or dropped, because either would silently change which
// files the caller's list selects.
bool ParseMaskText(const char* text, MaskSet* out);

// The engine-wide, replaceable mask list. Starts empty (accepts nothing).
//
// Thread safety: any number of threads may call Accepts or Current while
// another calls Set. Set parses into a new immutable MaskSet and publishes
// it by swapping a shared pointer under a small mutex; a reader takes the
// pointer under the same mutex and matches without it, so a walk that holds
// a Current() snapshot sees one list from start to end.
class FileMaskList {
 public:
  FileMaskList() : current_(std::make_shared<const MaskSet>()) {}
  FileMaskList(const FileMaskList&) = delete;
  FileMaskList& operator=(const FileMaskList&) = delete;

  // Replaces the list with the masks of `text` (see ParseMaskText) and
  // returns how many were stored. Returns 0 and keeps the old list when text
  // is null or holds a mask longer than kMaxMaskLength; an empty text
  // returns 0 and empties the list.
  int32_t Set(const char* text);

  // Shorthand for Current()->Accepts(name).
  bool Accepts(const std::string& name) const { return Current()->Accepts(name); }

  // The list in force now; stays valid and unchanged after later Sets.
  std::shared_ptr<const MaskSet> Current() const;

 private:
  mutable std::mutex mutex_;  // guards current_ (the pointer, not the set)
  std::shared_ptr<const MaskSet> current_;
};

}  // namespace qx
