#include "crumbwatch/log_format.h"

#include <cstdio>
#include <utility>

namespace qx::crumbwatch {

std::string LogFilePath(const std::string& folder, std::string_view user_name, char separator) {
  std::string name(user_name.empty() ? std::string_view(kUnknownUserName) : user_name);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  std::string path = folder;
  if (!path.empty() && path.back() != separator) path += separator;
  return path + "logs" + separator + name + "_CRUMBWATCH.LOG";
}

std::string EventText(bool deleted, std::string_view name) {
  std::string text = "[action:";
  text += deleted ? "deleted" : "error deleting";
  text += " ] found spyware cookie ";
  text += name;
  text += '\n';
  return text;
}

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 1 and
// U+FFFD for a byte that starts no valid sequence.
size_t NextCharacter(std::string_view text, size_t at, uint32_t* code_point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  }
  bool valid = length > 0 && text.size() - at >= length;
  for (size_t i = 1; valid && i < length; ++i) {
    valid = (byte(at + i) & 0xC0) == 0x80;
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  // Over-long forms, surrogates and values past U+10FFFF are not characters.
  if (!valid || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *code_point = 0xFFFD;
    return 1;
  }
  *code_point = value;
  return length;
}

}  // namespace

std::string LogName(std::string_view utf8_name, AnsiConverter to_ansi) {
  std::string ansi;
  if (to_ansi(utf8_name, &ansi)) return ansi;
  ansi.clear();
  for (size_t at = 0; at < utf8_name.size();) {
    uint32_t code_point = 0;
    const size_t length = NextCharacter(utf8_name, at, &code_point);
    std::string one;
    if (code_point != 0xFFFD && to_ansi(utf8_name.substr(at, length), &one)) {
      ansi += one;
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(code_point));
      ansi += escape;
    }
    at += length;
  }
  return ansi;
}

std::string FormatLogLine(const LogTime& time, std::string_view event_text) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.2d/%.2d/%.2d %.2d:%.2d:%.2d ~ ", static_cast<int>(time.month),
                static_cast<int>(time.day), static_cast<int>(time.year), static_cast<int>(time.hour),
                static_cast<int>(time.minute), static_cast<int>(time.second));
  return stamp + std::string(event_text);
}

void LogPieces::Feed(std::string_view data) {
  for (const char c : data) {
    if (keep_ > 0) current_ += c;
    ++pending_length_;
    if (c == '\n' || pending_length_ == kLogPieceLength) EndPiece();
  }
}

void LogPieces::Finish() {
  if (pending_length_ > 0) EndPiece();
}

void LogPieces::EndPiece() {
  ++count_;
  pending_length_ = 0;
  if (keep_ == 0) return;
  kept_.push_back(std::move(current_));
  current_.clear();
  if (kept_.size() > keep_) kept_.pop_front();
}

std::string LogPieces::KeptText() const {
  std::string text;
  for (const std::string& piece : kept_) text += piece;
  return text;
}

}  // namespace qx::crumbwatch
