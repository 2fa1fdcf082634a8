/*
 * Turns text into JSON string literals and streams a document through a stack of open containers.
 * Every value-writing call goes through BeforeValue first, which decides whether a comma and a
 * line break come before the value. first_ holds one flag per open object or array, true until its
 * first member is written. after_key_ keeps the value that follows Key on the key's line. Begin
 * calls push a flag and End calls pop it, so each End needs a matching Begin.
 */
#include "common/base/json_writer.h"

#include <cstdio>

#include "common/base/utf8.h"

namespace qx {

std::string JsonString(const std::string& text, JsonBytes bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    // With kKeepUtf8 a well-formed sequence is copied whole, and i skips its continuation bytes. A
    // lead with no valid sequence, such as 0xC0 0xAF, is escaped alone, and the bytes after it are
    // handled one by one.
    if (c >= 0x80 && bytes == JsonBytes::kKeepUtf8) {
      if (const size_t n = Utf8SequenceLength(text, i)) {
        out.append(text, i, n);
        i += n - 1;
        continue;
      }
    }
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out + "\"";
}

void JsonWriter::NewLine() {
  if (layout_ == Layout::kCompact) return;
  *out_ << '\n';
  // Indents two spaces per open container; EndObject pops its flag first, so the closing brace
  // lines up with its opener.
  for (size_t i = 0; i < first_.size(); ++i) *out_ << "  ";
}

void JsonWriter::BeforeValue() {
  // Key already wrote the comma and line break, so the value goes straight after it.
  if (after_key_) {
    after_key_ = false;
    return;
  }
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
  // A container with no members closes as {} or [] with no line break inside.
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
  *out_ << JsonString(key, bytes_) << (layout_ == Layout::kCompact ? ":" : ": ");
  after_key_ = true;
}

void JsonWriter::String(const std::string& value) {
  BeforeValue();
  *out_ << JsonString(value, bytes_);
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

void JsonWriter::Null() {
  BeforeValue();
  *out_ << "null";
}

void JsonWriter::Fixed(double value, int decimals) {
  BeforeValue();
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  *out_ << text;
}

void JsonWriter::Finish() { *out_ << '\n'; }

}  // namespace qx
