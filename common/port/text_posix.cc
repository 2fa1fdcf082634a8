// Native side of the text edges: names are bytes, taken as UTF-8.
#include "common/port/text.h"

namespace qx::port {

std::string AnsiToUtf8(std::string_view ansi) { return std::string(ansi); }

bool Utf8ToAnsi(std::string_view utf8, std::string* out) {
  out->assign(utf8);
  return true;
}

std::string Utf8ToAnsiMarked(std::string_view utf8, char /*mark*/) { return std::string(utf8); }

bool AnsiPathFor(const std::string& utf8_path, size_t max_length, std::string* out) {
  if (utf8_path.size() > max_length) return false;
  *out = utf8_path;
  return true;
}

}  // namespace qx::port
