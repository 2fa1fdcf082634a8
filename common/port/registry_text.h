// The text form of the native settings store (docs/registry.md): a list of
// keys, each with named, typed values. Pure data handling with no file
// access, so the format is tested on every platform.
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix]
//   QXLocation=sz:C:\Program Files\Quellix
//   MemScannerOptions=hex:0100ff
//
// Key paths and value names compare without regard to ASCII case. Bytes that
// would break a line are written as %XX (see EscapeText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::port {

constexpr char kStringType[] = "sz";
constexpr char kBinaryType[] = "hex";
constexpr char kExpandStringType[] = "esz";

struct RegistryValue {
  std::string name;     // decoded
  std::string type;     // "sz", "hex", or any other type kept as it was read
  std::string encoded;  // the text after "type:", as stored in the file
};

struct RegistryKey {
  std::string path;  // decoded, e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\..."
  std::vector<RegistryValue> values;
};

class RegistryDocument {
 public:
  // Reads the text form. Lines that are neither a comment, a key header nor
  // a "name=type:data" value under a key are ignored (and so dropped when
  // the document is written again).
  static RegistryDocument Parse(const std::string& text);
  std::string Serialize() const;

  // Null when missing.
  const RegistryKey* FindKey(const std::string& path) const;
  RegistryKey* FindOrCreateKey(const std::string& path);
  static const RegistryValue* FindValue(const RegistryKey& key, const std::string& name);
  // Replaces a value of the same name (keeping its place) or appends one.
  static void SetValue(RegistryKey* key, const std::string& name, const std::string& type,
                       const std::string& encoded);
  // False when there was no such value.
  static bool DeleteValue(RegistryKey* key, const std::string& name);

  const std::vector<RegistryKey>& keys() const { return keys_; }

 private:
  std::vector<RegistryKey> keys_;
};

// %XX-escapes '%', control bytes and DEL, and every byte of `also`.
std::string EscapeText(const std::string& text, const char* also);
// Decodes %XX escapes; false on a malformed escape.
bool UnescapeText(const std::string& text, std::string* out);

std::string EncodeHex(const std::vector<uint8_t>& bytes);
// Lower- or upper-case digits, no separators; false on odd length or a non-digit.
bool DecodeHex(const std::string& text, std::vector<uint8_t>* out);

// ASCII case-insensitive equality.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace qx::port
