/*
 * Table tests for MemberLines, ParseCookieList and ParseKeepList. They cover where lines end,
 * ASCII lower-casing, the line length limit, splitting at commas, skipping empty patterns and
 * markers, and keeping file order.
 */
#include "crumbwatch/cookie_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::crumbwatch {
namespace {

TEST(CookieListTest, MemberLinesEndAtLineFeedsAndAreLowerCased) {
  // One character over the limit reads as empty; exactly at the limit it is kept.
  const std::string long_line(kMaxLineLength + 1, 'x');
  const std::string longest(kMaxLineLength, 'y');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A CR before the line feed stays in the line, and blank lines come back as "".
  const Case kCases[] = {
      {"", {}},
      {"no line feed", {}},
      {"one\ntwo", {"one"}},  // text after the last line feed is lost
      {"A\r\nB\r\n", {"a\r", "b\r"}},
      {"\n\n", {"", ""}},
      {long_line + "\nnext\n", {"", "next"}},
      {longest + "\n", {longest}},
      {"MiXeD.Com,Note\n", {"mixed.com,note"}},
      {std::string("\xC4X\n", 3), {std::string("\xC4x", 2)}},  // only ASCII letters change
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.lines, MemberLines(c.text));
  }
}

TEST(CookieListTest, CookieLinesSplitAtTheFirstCommaAndEmptyPatternsAreSkipped) {
  // The 600-character line reads as empty and is skipped, as are the blank line and ",note without
  // pattern". "\r\n" leaves the pattern "\r", which is not empty, and the last text has no line
  // feed. That leaves 4 rules.
  const std::string text = "AdServer\n"
                           "tracker.com,Tracking network, second comma\n"
                           "\n"
                           ",note without pattern\n" +
                           std::string(600, 'a') + "\n" +
                           "crlf.net\r\n"
                           "\r\n"
                           "lost without line feed";
  const CookieList list = ParseCookieList(text);
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ("adserver", list[0].pattern);
  EXPECT_EQ("", list[0].note);
  EXPECT_EQ("tracker.com", list[1].pattern);
  EXPECT_EQ("tracking network, second comma", list[1].note);
  // CR LF sources leave the carriage return on the pattern, which then
  // matches no cookie name.
  EXPECT_EQ("crlf.net\r", list[2].pattern);
  EXPECT_EQ("\r", list[3].pattern);
}

TEST(CookieListTest, KeepLinesGiveTheTextAfterTheSecondCommaAsMarker) {
  struct Case {
    std::string line;
    bool kept;
    const char* first;
    const char* second;
    const char* marker;
  };
  // Exactly one trailing tab or CR is removed, and commas after the second one stay in the marker.
  const Case kCases[] = {
      {"site.com,Bank,SessionKeep\n", true, "site.com", "bank", "sessionkeep"},
      {"a,b,marker\r\n", true, "a", "b", "marker"},      // one CR removed
      {"a,b,marker\t\n", true, "a", "b", "marker"},      // or one tab
      {"a,b,marker\t\r\n", true, "a", "b", "marker\t"},  // only one
      {"a,b,m,with,commas\n", true, "a", "b", "m,with,commas"},
      {",,x\n", true, "", "", "x"},
      {"a,only one comma\n", false, "", "", ""},  // empty marker: would keep everything
      {"a,b,\n", false, "", "", ""},
      {"a,b,\r\n", false, "", "", ""},
      {"no comma\n", false, "", "", ""},
      {"\n", false, "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Each case is a single line, so a kept case gives exactly one rule.
    const KeepList list = ParseKeepList(c.line);
    ASSERT_EQ(c.kept ? 1u : 0u, list.size());
    if (!c.kept) continue;
    EXPECT_EQ(c.first, list[0].first);
    EXPECT_EQ(c.second, list[0].second);
    EXPECT_EQ(c.marker, list[0].marker);
  }
}

TEST(CookieListTest, ListsKeepFileOrder) {
  // The skipped "bad" line does not shift the order of the rules after it.
  const KeepList keep = ParseKeepList("a,b,one\nbad\nc,d,two\ne,f,three\n");
  ASSERT_EQ(3u, keep.size());
  EXPECT_EQ("one", keep[0].marker);
  EXPECT_EQ("two", keep[1].marker);
  EXPECT_EQ("three", keep[2].marker);
}

}  // namespace
}  // namespace qx::crumbwatch
