// A minimal streaming JSON writer for the tool's machine-readable output:
// objects, arrays, strings, integers and booleans, indented two spaces.
// Strings are 8-bit texts; bytes above 127 are written as \u00XX (read as
// Latin-1), so the output is always valid UTF-8.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::dat {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream* out) : out_(out) {}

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

  // Ends the document with a line break.
  void Finish();

  static std::string Escape(const std::string& text);

 private:
  void BeforeValue();
  void NewLine();

  std::ostream* out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

}  // namespace qx::dat
