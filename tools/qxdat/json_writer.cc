/*
 * Writes JSON straight to the stream as calls arrive, without building a tree in memory. first_
 * holds one flag per open container, and its depth gives the indent. BeforeValue uses the flag to
 * place commas and line breaks. after_key_ keeps the value that follows Key on the key's line.
 * Each End call must match an open Begin, since it reads first_.back().
 */
#include "tools/qxdat/json_writer.h"

namespace qx::dat {

std::string JsonWriter::Escape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonWriter::NewLine() {
  *out_ << '\n';
  for (size_t i = 0; i < first_.size(); ++i) *out_ << "  ";
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value gets no separator and no line break.
  if (first_.empty()) return;
  if (!first_.back()) *out_ << ',';
  first_.back() = false;
  NewLine();
}

void JsonWriter::BeginObject() {
  BeforeValue();
  *out_ << '{';
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  // An empty container closes on the same line, giving {} or [].
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) NewLine();
  *out_ << '}';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  *out_ << '[';
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) NewLine();
  *out_ << ']';
}

void JsonWriter::Key(const std::string& key) {
  BeforeValue();
  *out_ << Escape(key) << ": ";
  after_key_ = true;
}

void JsonWriter::String(const std::string& value) {
  BeforeValue();
  *out_ << Escape(value);
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  *out_ << value;
}

void JsonWriter::Uint(uint64_t value) {
  BeforeValue();
  *out_ << value;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  *out_ << (value ? "true" : "false");
}

void JsonWriter::Finish() { *out_ << '\n'; }

}  // namespace qx::dat
