#include "engine/scan/export_text.h"

#include <string>

#include "common/port/file_system.h"
#include "common/port/text.h"

namespace qx::engine {

InText::InText(const char* ansi) : text_(ansi != nullptr ? port::AnsiToUtf8(ansi) : std::string()), given_(ansi != nullptr) {}

std::string OutPath(const std::string& utf8) {
  // Natively the interface's text is UTF-8: the path itself.
  if (port::kPathSeparator == '/') return utf8;
  // A Windows name holds no "|": after the first one come the names of
  // entries inside an archive, which go out as the archive stores them.
  const size_t bar = port::kPathSeparator == '\\' ? utf8.find('|') : std::string::npos;
  const std::string disk = utf8.substr(0, bar);
  std::string out;
  if (!port::AnsiPathFor(disk, std::string::npos - 1, &out)) out = port::Utf8ToAnsiMarked(disk, '|');
  if (bar != std::string::npos) out += utf8.substr(bar);
  return out;
}

}  // namespace qx::engine
