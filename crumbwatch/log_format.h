// The removal log's text: its file name, one line per event, and the way the
// log is counted and cut back. Lines are counted in pieces of at most
// kLogPieceLength characters, each ending at a line feed or where the length
// runs out, so a very long line counts (and is kept) as several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qx::crumbwatch {

constexpr size_t kLogPieceLength = 4094;
// The counter of lines written since the last count; beyond this many the
// log is counted again.
constexpr int32_t kLogCountEvery = 100;
// A counted log of more than kLogTrimAbove lines is cut to its last
// kLogKeepLines.
constexpr size_t kLogTrimAbove = 200;
constexpr size_t kLogKeepLines = 100;

// Name part used in place of the user name when the system gives none.
constexpr char kUnknownUserName[] = "unknown";

// Local time of an event, as written: month 1-12, day 1-31, four-digit year.
struct LogTime {
  int32_t month = 1, day = 1, year = 1970, hour = 0, minute = 0, second = 0;
};

// The log file's path: folder + "logs" + user + "_CRUMBWATCH.LOG", joined by
// `separator`. An empty user name becomes kUnknownUserName; characters that
// cannot stand in a file name ("\/:*?"<>|" and control bytes) become "_".
std::string LogFilePath(const std::string& folder, std::string_view user_name, char separator);

// "[action:deleted ] found spyware cookie NAME\n", or with "error deleting"
// in place of "deleted"; `name` as given (the caller lower-cases it).
std::string EventText(bool deleted, std::string_view name);

// The name a row removed from a browser's cookie store has in the log:
// "browser:profile@host/name" (StoreLabel, then the host as stored, a
// domain cookie's leading dot included, then the cookie's name), lower-cased
// (ASCII) like a cookie file's name. Control characters, which would break
// the line, are written "<U+00XX>".
std::string StoreCookieLogName(std::string_view store_label, std::string_view host, std::string_view name);

// "[action:not cleaned ] cookie store LABEL REASON\n": a store left
// untouched (in use, busy, damaged, of another layout...).
std::string StoreEventText(std::string_view store_label, std::string_view reason);

// A converter from UTF-8 to the log's ANSI code page: exact or false.
using AnsiConverter = bool (*)(std::string_view utf8, std::string* ansi);

// A cookie's (UTF-8) name as the ANSI log writes it: each character in its
// exact ANSI form; one without an ANSI form as "<U+XXXX>" (its code point in
// upper-case hexadecimal, at least four digits). '<' and '>' cannot stand in
// a Windows file name, so the escape is never confused with a real name. An
// invalid UTF-8 byte counts as U+FFFD.
std::string LogName(std::string_view utf8_name, AnsiConverter to_ansi);

// "MM/DD/YYYY hh:mm:ss ~ " followed by the event text.
std::string FormatLogLine(const LogTime& time, std::string_view event_text);

// Splits text fed in any slices into pieces as above, counting them and
// keeping the last `keep` of them (0: count only). Memory stays within
// keep * kLogPieceLength whatever the input.
class LogPieces {
 public:
  explicit LogPieces(size_t keep) : keep_(keep) {}

  void Feed(std::string_view data);
  // Ends the text: an unfinished last piece counts as one.
  void Finish();

  size_t count() const { return count_; }
  // The kept pieces, joined, in their order.
  std::string KeptText() const;

 private:
  void EndPiece();

  size_t keep_;
  size_t count_ = 0;
  size_t pending_length_ = 0;  // characters in the unfinished piece
  std::string current_;
  std::deque<std::string> kept_;
};

}  // namespace qx::crumbwatch
