#include "engine/scan/export_text.h"

#include <string>

#include "common/port/text.h"

namespace qx::engine {

InText::InText(const char* ansi) : text_(ansi != nullptr ? port::AnsiToUtf8(ansi) : std::string()), given_(ansi != nullptr) {}

std::string OutPath(const std::string& utf8) {
  std::string ansi;
  if (port::AnsiPathFor(utf8, std::string::npos - 1, &ansi)) return ansi;
  return port::Utf8ToAnsiMarked(utf8, '|');
}

}  // namespace qx::engine
