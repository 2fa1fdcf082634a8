/*
 * Decodes one UTF-8 sequence at a time; the length query and the whole-string check both call this
 * single decoder, so all three accept the same forms.
 */
#include "common/base/utf8.h"

namespace qx {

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
    // 0xC0 and 0xC1 are left out as leads because they could only start overlong two-byte forms.
    n = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence that would run past the end is treated as malformed instead of being read beyond
  // it.
  if (n > s.size() - i) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below min 0x800), surrogates, and F4 sequences
  // above U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return n;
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

}  // namespace qx
