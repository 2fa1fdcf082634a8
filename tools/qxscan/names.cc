#include "tools/qxscan/names.h"

#include <cstdint>
#include <cstdio>

namespace qx::qxscan {
namespace {

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0.
size_t Utf8Sequence(const std::string& s, size_t i, uint32_t* code_point) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (n > s.size() - i) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return n;
}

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

size_t Utf8SequenceLength(const std::string& text, size_t i) {
  uint32_t cp = 0;
  return Utf8Sequence(text, i, &cp);
}

bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8Sequence(text, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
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
