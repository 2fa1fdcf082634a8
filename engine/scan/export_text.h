// The engine's exports speak the system's ANSI code page; inside, paths are
// UTF-8. These convert at that boundary (natively both are the same bytes).
#pragma once

#include <string>

namespace qx::engine {

// A path handed in through an export, as the engine's own text. Null stays
// null.
class InText {
 public:
  explicit InText(const char* ansi);
  const char* get() const { return given_ ? text_.c_str() : nullptr; }

 private:
  std::string text_;
  bool given_;
};

// A path the exports hand out (scan reports and records, events, the DAT
// folder): its exact ANSI form; else its short form; else the ANSI text with
// "|" for each character that has none. For an object inside an archive
// ("<archive path>|<entry>|..."), the archive's path is converted so and
// the entry names are kept as stored. "|" is in no Windows name and matches no
// pattern, so such a text names no file: a caller can show it, and cannot
// act on another file by it.
std::string OutPath(const std::string& utf8);

}  // namespace qx::engine
