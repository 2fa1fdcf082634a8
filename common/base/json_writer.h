// The one JSON writer of the tools: string literals, and a streaming writer
// of objects, arrays, strings, numbers and booleans, either indented (one
// member per line, two spaces a level) or compact (one object per line, as
// in JSON-lines reports).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx {

// How bytes from 0x80 up are written.
enum class JsonBytes {
  // Well-formed UTF-8 sequences are kept; every other byte is written as
  // \u00XX (its Latin-1 reading), so the output is always valid JSON.
  kKeepUtf8,
  // Every byte from 0x7F up is written as \u00XX: for 8-bit texts of a
  // code page, which are not UTF-8 even where their bytes happen to be.
  kEachByte,
};

// The text as a JSON string literal, quotes included; ", \ and control
// characters escaped.
std::string JsonString(const std::string& text, JsonBytes bytes = JsonBytes::kKeepUtf8);

class JsonWriter {
 public:
  enum class Layout { kIndented, kCompact };

  explicit JsonWriter(std::ostream* out, Layout layout = Layout::kIndented, JsonBytes bytes = JsonBytes::kKeepUtf8)
      : out_(out), layout_(layout), bytes_(bytes) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Names the next value inside an object.
  void Key(const std::string& key);
  void String(const std::string& value);
  void Int(int64_t value);
  void Uint(uint64_t value);
  void Bool(bool value);
  void Null();
  // A number written with the given count of decimals ("%.*f").
  void Fixed(double value, int decimals);

  // Ends the document with a line break.
  void Finish();

 private:
  void BeforeValue();
  void NewLine();

  std::ostream* out_;
  Layout layout_;
  JsonBytes bytes_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

}  // namespace qx
