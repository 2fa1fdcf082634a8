// The spyware cookie list and the keep list: the two text members of
// spyware.dat turned into ordered tables. A cookie list line names a pattern
// (searched in cookie file names) and an optional note after the first ",";
// a keep list line ends, after its second ",", in a marker: a cookie whose
// content holds a marker is never deleted.
//
// Member text grammar: lines end with a line feed (a carriage return before
// it stays part of the line); text after the last line feed is ignored; a
// line longer than kMaxLineLength characters reads as an empty line; every
// line is lower-cased (ASCII) before it is split.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::crumbwatch {

// The data file beside the program, an encrypted ZIP archive, and its two
// members.
constexpr char kCookieDataFileName[] = "spyware.dat";
constexpr char kCookieListMember[] = "c";
constexpr char kKeepListMember[] = "co";
// The archive password unless the settings name another (11 characters).
constexpr char kDefaultArchivePassword[] = "qxCrumb2003";
static_assert(sizeof kDefaultArchivePassword == 12, "11 characters and the terminating zero");

// Longest line a member may hold; a longer one reads as empty.
constexpr size_t kMaxLineLength = 511;

struct CookieRule {
  std::string pattern;  // up to the first ",", or the whole line; never empty
  std::string note;     // after the first ","; kept, not consulted
};

struct KeepRule {
  std::string first;   // up to the first ","; kept, not consulted
  std::string second;  // between the first and second ","; kept, not consulted
  std::string marker;  // after the second ",", one trailing tab/LF/CR removed; never empty
};

using CookieList = std::vector<CookieRule>;
using KeepList = std::vector<KeepRule>;

// Lower-cases ASCII letters in place; other bytes stay.
void LowerAscii(std::string* text);

// The member's lines, in order, each lower-cased: the text before every line
// feed (an over-long line as ""), nothing after the last line feed.
std::vector<std::string> MemberLines(std::string_view text);

// The cookie list in file order. A line whose pattern is empty (a blank line,
// a line starting with ",", an over-long line) would match every cookie file
// and is skipped.
CookieList ParseCookieList(std::string_view text);

// The keep list in file order. A line without a marker (fewer than two
// commas, or nothing after the second) would keep every cookie it was
// checked against and is skipped.
KeepList ParseKeepList(std::string_view text);

}  // namespace qx::crumbwatch
