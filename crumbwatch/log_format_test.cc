/*
 * Tests the log's text helpers. They cover the fixed shape of event lines, store-row names, ANSI
 * conversion with escapes through a small converter that handles only a few characters, log-path
 * cleaning, and LogPieces counting and trimming. Most tests are tables of cases, each checked on
 * its own with a trace or message naming it.
 */
#include "crumbwatch/log_format.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::crumbwatch {
namespace {

TEST(LogFormatTest, EventLinesHaveTheirFixedShape) {
  LogTime time;
  time.month = 7;
  time.day = 4;
  time.year = 2003;
  time.hour = 14;
  time.minute = 5;
  // Single-digit month, day, minute and second show the two-digit zero padding.
  time.second = 9;
  EXPECT_EQ("07/04/2003 14:05:09 ~ [action:deleted ] found spyware cookie user@ads.com[1].txt\n",
            FormatLogLine(time, EventText(true, "user@ads.com[1].txt")));
  time.month = 12;
  time.day = 31;
  // Hour 0 checks that midnight prints as "00", not as an empty or single-digit field.
  time.hour = 0;
  EXPECT_EQ("12/31/2003 00:05:09 ~ [action:error deleting ] found spyware cookie x\n",
            FormatLogLine(time, EventText(false, "x")));
}

// A code page of ASCII plus two letters, as windows-1252 has them: exact or
// false, as the system's converter is.
bool FakeAnsi(std::string_view utf8, std::string* ansi) {
  // The result is built locally and assigned only on success, so a false return leaves *ansi
  // untouched, as LogName's exact-or-false contract expects.
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[at]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      at += 1;
    } else if (utf8.substr(at, 2) == "\xC3\xA9") {  // U+00E9
      out += '\xE9';
      at += 2;
    } else if (utf8.substr(at, 3) == "\xE2\x82\xAC") {  // U+20AC
      out += '\x80';
      at += 3;
    } else {
      // Any other non-ASCII byte fails the whole name, which pushes LogName into its per-character
      // fallback.
      return false;
    }
  }
  *ansi = out;
  return true;
}

// A store's row in the log: which store, which host, which cookie, on one
// line whatever the row holds.
TEST(LogFormatTest, StoreRowsAndStoresNameThemselvesOnOneLine) {
  const struct {
    const char* label;
    const char* host;
    std::string name;
    const char* logged;
  } cases[] = {
      {"firefox:ab.default-release", ".adtrack.example", "uid", "firefox:ab.default-release@.adtrack.example/uid"},
      {"chrome:Profile 1", "WWW.SpyHost.example", "ID", "chrome:profile 1@www.spyhost.example/id"},
      {"edge:Default", "x.example", std::string("a\nb\rc\x7f", 6), "edge:default@x.example/a<U+000A>b<U+000D>c<U+007F>"},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreCookieLogName(c.label, c.host, c.name), c.logged) << c.logged;
  // EventText adds nothing to the name, so the lowered store-row name appears as it is in the
  // deleted line.
  EXPECT_EQ(EventText(true, StoreCookieLogName("chrome:Default", ".adtrack.example", "uid")),
            "[action:deleted ] found spyware cookie chrome:default@.adtrack.example/uid\n");
  // StoreEventText does not lower-case, so the label keeps its capital D here.
  EXPECT_EQ(StoreEventText("chrome:Default", "busy"), "[action:not cleaned ] cookie store chrome:Default busy\n");
}

TEST(LogFormatTest, NamesAreWrittenInAnsiWithEscapesForTheRest) {
  struct Case {
    const char* what;
    std::string name;
    std::string logged;
  };
  // Only the names with a character FakeAnsi rejects reach the per-character path. The cut
  // sequence and the over-long form give one escape per byte because each invalid byte advances by
  // one.
  const Case kCases[] = {
      {"ASCII as it is", "user@adtrack[1].txt", "user@adtrack[1].txt"},
      {"ANSI letters in their code page", "caf\xC3\xA9@ads[1].txt", "caf\xE9@ads[1].txt"},
      {"a three-byte ANSI character", "\xE2\x82\xAC@ads.txt", "\x80@ads.txt"},
      {"CJK escaped beside ANSI", "\xE6\x97\xA5\xC3\xA9@ads.txt", "<U+65E5>\xE9@ads.txt"},
      {"a character beyond the basic plane", "a\xF0\x9F\x8D\xAA@ads.txt", "a<U+1F36A>@ads.txt"},
      {"an invalid byte", std::string("a\xFF", 2) + "b", "a<U+FFFD>b"},
      {"a cut sequence at the end", "ab\xE6\x97", "ab<U+FFFD><U+FFFD>"},
      {"an over-long form", "\xC0\xAF", "<U+FFFD><U+FFFD>"},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LogName(c.name, FakeAnsi), c.logged);
  }
}

TEST(LogFormatTest, LogPathNamesTheUser) {
  struct Case {
    const char* folder;
    const char* user;
    char separator;
    const char* path;
  };
  const Case kCases[] = {
      {"C:\\Quellix", "Alice", '\\', "C:\\Quellix\\logs\\Alice_CRUMBWATCH.LOG"},
      {"C:\\Quellix\\", "Alice", '\\', "C:\\Quellix\\logs\\Alice_CRUMBWATCH.LOG"},
      {"/opt/qx", "", '/', "/opt/qx/logs/unknown_CRUMBWATCH.LOG"},
      {"/opt/qx", "..\\x:y/z", '/', "/opt/qx/logs/.._x_y_z_CRUMBWATCH.LOG"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.path, LogFilePath(c.folder, c.user, c.separator));
}

TEST(LogFormatTest, PiecesEndAtLineFeedsOrAfterTheLongestPiece) {
  struct Case {
    std::string text;
    size_t count;
  };
  const Case kCases[] = {
      {"", 0},
      {"a\r\nb\r\n", 2},
      {"a\nb", 2},  // an unfinished last line counts
      {"\n\n\n", 3},
      {std::string(kLogPieceLength - 1, 'x') + "\n", 1},
      {std::string(kLogPieceLength, 'x') + "\n", 2},  // the line feed starts a piece of its own
      {std::string(kLogPieceLength * 2 + 5, 'x') + "\n", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.size());
    // keep 0 counts without storing any text.
    LogPieces whole(0);
    whole.Feed(c.text);
    whole.Finish();
    EXPECT_EQ(c.count, whole.count());
    // Feeding one byte at a time must give the same count, which shows that pending_length_
    // carries across Feed calls.
    LogPieces sliced(0);  // the same when fed a byte at a time
    for (char ch : c.text) sliced.Feed(std::string_view(&ch, 1));
    sliced.Finish();
    EXPECT_EQ(c.count, sliced.count());
  }
}

TEST(LogFormatTest, TrimKeepsTheLastLines) {
  std::string text;
  // Each line ends in "\r\n"; only '\n' ends a piece, so the '\r' stays inside its line's piece.
  for (int i = 1; i <= 250; ++i) text += "line " + std::to_string(i) + "\r\n";
  LogPieces pieces(kLogKeepLines);
  pieces.Feed(text);
  pieces.Finish();
  EXPECT_EQ(250u, pieces.count());
  std::string expected;
  for (int i = 151; i <= 250; ++i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(expected, pieces.KeptText());
}

}  // namespace
}  // namespace qx::crumbwatch
