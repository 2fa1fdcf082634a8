/*
 * Converts a settings store between a line-based text form and an in-memory list of keys, each
 * holding named values whose type and data are kept as raw text. Parse splits the text into lines,
 * follows the most recent valid "[path]" header, unescapes paths and names, and stores each
 * value's type and data unchanged. Serialize writes the same structure back, escaping paths and
 * names but never value data, which callers encode with EscapeText or EncodeHex. Key and value
 * lookups compare ASCII case-insensitively, and pointers returned into keys_ become invalid when a
 * later key is created.
 */
#include "common/port/registry_text.h"

#include <cstddef>

namespace qx::port {
namespace {

// Characters with a meaning in the line grammar, escaped where they would
// be misread: '=' ends a name, '[' ';' '#' start a header or a comment line,
// ']' ends a header.
constexpr char kNameSpecials[] = "=[];#";
// Only brackets are escaped in a path, because a header is recognised by its first '[' and its
// final ']', so '=', ';' and '#' inside it do no harm.
constexpr char kKeySpecials[] = "[]";
// EncodeHex writes lower-case digits and EscapeText writes upper-case ones; HexValue reads either.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Returns -1 for anything that is not a hex digit, and each caller treats that as malformed input.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII letters fold, so bytes of 0x80 and above must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Each '\n' ends a line. A trailing newline adds no empty last line, but consecutive newlines do,
// and Parse skips those; for example "a\r\nb\n" gives {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only a '\r' at the very end of a line is removed, which lets CRLF text parse; a '\r'
    // elsewhere is kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string EscapeText(const std::string& text, const char* also) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The unsigned byte keeps 0x80 and above out of the control-byte test and keeps the table
    // index non-negative. For example, 0xE9 passes through, while '\n' becomes "%0A".
    const auto byte = static_cast<uint8_t>(c);
    bool escape = c == '%' || byte < 0x20 || byte == 0x7F;
    for (const char* s = also; !escape && *s != '\0'; ++s) escape = (c == *s);
    if (escape) {
      out += '%';
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// On failure, *out is left unchanged. The loop needs two hex digits after every '%'; for example,
// "%3D" gives 3*16+13, which is '='.
bool UnescapeText(const std::string& text, std::string* out) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Fewer than two characters follow this '%'; for example, "%4" has size 2 at i 0.
    if (text.size() - i < 3) return false;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    result += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *out = std::move(result);
  return true;
}

std::string EncodeHex(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
  }
  return out;
}

// On failure, *out is left unchanged. Empty text gives an empty vector and true.
bool DecodeHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  *out = std::move(bytes);
  return true;
}

RegistryDocument RegistryDocument::Parse(const std::string& text) {
  RegistryDocument doc;
  RegistryKey* current = nullptr;
  for (const std::string& line : SplitLines(text)) {
    // Because of this check, the line is never empty below, so line.back() is safe.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string path;
      // Clearing current here drops any values under a malformed header such as "[broken" instead
      // of attaching them to the previous key. A header that differs from an earlier one only in
      // case reopens that key.
      current = nullptr;
      if (line.back() == ']' && line.size() >= 2 && UnescapeText(line.substr(1, line.size() - 2), &path)) {
        current = doc.FindOrCreateKey(path);
      }
      continue;
    }
    // The name ends at the first '=', so a literal '=' in a name must be escaped. The type runs up
    // to the first ':' after it, and the rest is data; "odd%3Dname=sz:a=b:c" gives "odd=name",
    // "sz" and "a=b:c".
    const size_t equals = line.find('=');
    const size_t colon = equals == std::string::npos ? std::string::npos : line.find(':', equals + 1);
    std::string name;
    // This drops value lines before any key, lines lacking "=...:", and names with bad escapes.
    if (current == nullptr || colon == std::string::npos || !UnescapeText(line.substr(0, equals), &name)) {
      continue;
    }
    // Going through SetValue means a repeated name overwrites the earlier value in its place.
    SetValue(current, name, line.substr(equals + 1, colon - equals - 1), line.substr(colon + 1));
  }
  return doc;
}

// Keys without values are still written as bare headers, so they survive a round trip. The type
// and the encoded data are written verbatim and must contain no newline; a ':' inside the type
// would also split the line wrongly.
std::string RegistryDocument::Serialize() const {
  std::string out = "; Quellix settings (see docs/registry.md). name=type:data; sz text, hex bytes.\n";
  for (const RegistryKey& key : keys_) {
    out += '[' + EscapeText(key.path, kKeySpecials) + "]\n";
    for (const RegistryValue& value : key.values) {
      out += EscapeText(value.name, kNameSpecials) + '=' + value.type + ':' + value.encoded + '\n';
    }
  }
  return out;
}

const RegistryKey* RegistryDocument::FindKey(const std::string& path) const {
  for (const RegistryKey& key : keys_) {
    if (EqualsIgnoringCase(key.path, path)) return &key;
  }
  return nullptr;
}

// Keys are only ever added here, so no two paths in keys_ match ignoring case. The first spelling
// of a path is the one stored.
RegistryKey* RegistryDocument::FindOrCreateKey(const std::string& path) {
  for (RegistryKey& key : keys_) {
    if (EqualsIgnoringCase(key.path, path)) return &key;
  }
  keys_.push_back(RegistryKey{path, {}});
  return &keys_.back();
}

const RegistryValue* RegistryDocument::FindValue(const RegistryKey& key, const std::string& name) {
  for (const RegistryValue& value : key.values) {
    if (EqualsIgnoringCase(value.name, name)) return &value;
  }
  return nullptr;
}

// Only type and encoded are replaced, so the stored name keeps its first spelling. key must not be
// null.
void RegistryDocument::SetValue(RegistryKey* key, const std::string& name, const std::string& type,
                                const std::string& encoded) {
  for (RegistryValue& value : key->values) {
    if (EqualsIgnoringCase(value.name, name)) {
      value.type = type;
      value.encoded = encoded;
      return;
    }
  }
  key->values.push_back(RegistryValue{name, type, encoded});
}

// Removes only the first value whose name matches ignoring case.
bool RegistryDocument::DeleteValue(RegistryKey* key, const std::string& name) {
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (EqualsIgnoringCase(it->name, name)) {
      key->values.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace qx::port
