#include "tools/qxscan/names.h"

#include <cstdint>
#include <cstdio>

#include "common/base/utf8.h"

namespace qx::qxscan {
namespace {

// Characters that are valid but must not reach a terminal as they are.
bool IsHiddenControl(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void AppendHexEscape(unsigned char c, std::string* out) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  *out += buf;
}

}  // namespace

std::string EscapeName(const std::string& name, NameEncoding encoding) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHexEscape(c, &out);
    } else if (c < 0x80 || encoding == NameEncoding::kAnsi) {
      out += static_cast<char>(c);
    } else {
      uint32_t cp = 0;
      const size_t n = Utf8Sequence(name, i, &cp);
      if (n == 0 || IsHiddenControl(cp)) {
        // One byte at a time: the bytes after a broken lead are looked at
        // again, so a valid sequence right after it is kept as it is.
        const size_t escaped = n == 0 ? 1 : n;
        for (size_t k = 0; k < escaped; ++k) AppendHexEscape(static_cast<unsigned char>(name[i + k]), &out);
        i += escaped;
        continue;
      }
      out.append(name, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out;
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

}  // namespace qx::qxscan
