/*
 * Builds the text of the removal log: the per-user log path, event lines with a timestamp prefix,
 * and escaped cookie names for store rows and for ANSI output. It also provides LogPieces, which
 * splits fed text into pieces, counts them and keeps only the last few. Callers wrap EventText or
 * StoreEventText in FormatLogLine. LogName converts one UTF-8 character at a time only when
 * converting the whole name fails. LogPieces needs Finish after the last Feed so that an
 * unfinished tail is counted.
 */
#include "crumbwatch/log_format.h"

#include <cstdio>
#include <utility>

#include "common/base/utf8.h"

namespace qx::crumbwatch {

std::string LogFilePath(const std::string& folder, std::string_view user_name, char separator) {
  // An empty user name is replaced before the characters are cleaned, so the name part of the file
  // is never empty.
  std::string name(user_name.empty() ? std::string_view(kUnknownUserName) : user_name);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Dots are kept while separators, ':' and control bytes become '_', so "..\x:y/z" gives
    // ".._x_y_z" and the name stays one path part.
    if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  std::string path = folder;
  // A separator is added only when the folder lacks one, so "C:\Quellix" and "C:\Quellix\" give
  // the same path.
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

std::string StoreCookieLogName(std::string_view store_label, std::string_view host, std::string_view name) {
  std::string raw;
  raw.append(store_label).append("@").append(host).append("/").append(name);
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escape[10];
      // "<U+%04X>" for a byte below 0x20 is eight characters plus the terminator, which fits the
      // 10-byte buffer; '\n' becomes "<U+000A>".
      std::snprintf(escape, sizeof escape, "<U+%04X>", u);
      text += escape;
    } else {
      // Only ASCII letters are lowered; bytes of 0x80 and above pass through unchanged.
      text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return text;
}

std::string StoreEventText(std::string_view store_label, std::string_view reason) {
  std::string text = "[action:not cleaned ] cookie store ";
  text.append(store_label).append(" ").append(reason);
  text += '\n';
  return text;
}

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 1 and
// U+FFFD for a byte that starts no valid sequence.
size_t NextCharacter(std::string_view text, size_t at, uint32_t* code_point) {
  // At most four bytes are copied, so a sequence cut short by the end of the text is judged on
  // what remains; a result of 0 is taken as an invalid start.
  const size_t length = Utf8Sequence(std::string(text.substr(at, 4)), 0, code_point);
  if (length != 0) return length;
  *code_point = 0xFFFD;
  return 1;
}

}  // namespace

std::string LogName(std::string_view utf8_name, AnsiConverter to_ansi) {
  std::string ansi;
  // The whole name is tried first; the per-character path runs only when that fails.
  if (to_ansi(utf8_name, &ansi)) return ansi;
  ansi.clear();
  for (size_t at = 0; at < utf8_name.size();) {
    uint32_t code_point = 0;
    const size_t length = NextCharacter(utf8_name, at, &code_point);
    std::string one;
    // Invalid bytes are escaped without asking the converter, and each one advances by one byte,
    // so "a\xFF" followed by "b" gives "a<U+FFFD>b".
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
  // "%.2d" pads each field to two digits, while a four-digit year prints as it is.
  std::snprintf(stamp, sizeof stamp, "%.2d/%.2d/%.2d %.2d:%.2d:%.2d ~ ", static_cast<int>(time.month),
                static_cast<int>(time.day), static_cast<int>(time.year), static_cast<int>(time.hour),
                static_cast<int>(time.minute), static_cast<int>(time.second));
  return stamp + std::string(event_text);
}

void LogPieces::Feed(std::string_view data) {
  for (const char c : data) {
    // Text is stored only when pieces are kept; with keep 0 only the length is tracked.
    if (keep_ > 0) current_ += c;
    ++pending_length_;
    // A line of exactly kLogPieceLength bytes ends a piece on its last byte, so its '\n' then
    // forms a second piece of its own.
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
  // Dropping the oldest piece after each push holds at most keep_ pieces.
  if (kept_.size() > keep_) kept_.pop_front();
}

std::string LogPieces::KeptText() const {
  std::string text;
  for (const std::string& piece : kept_) text += piece;
  return text;
}

}  // namespace qx::crumbwatch
