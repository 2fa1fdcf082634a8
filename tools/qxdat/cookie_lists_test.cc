/*
 * Tests the cookie list builders by reading their output back through the cleaner's parsers,
 * checks the error line and message of each row a builder refuses, and checks the dump's rule and
 * skipped-line counts.
 */
#include "tools/qxdat/cookie_lists.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "crumbwatch/cookie_list.h"

namespace qx::dat {
namespace {

TEST(CookieListsTest, CookieRowsBecomeLinesTheCleanerReadsBack) {
  std::string member;
  size_t rules = 0;
  SourceError error;
  // The source mixes a comment line, a header, a row with an empty note and a quoted row whose
  // note holds a comma.
  ASSERT_TRUE(BuildCookieListMember("# comment\npattern,note\n@Ads.Example,Ad network\nplain,\n\"quoted\",\"a, b\"\n",
                                    &member, &rules, &error))
      << error.message;
  EXPECT_EQ(3u, rules);
  // The empty note of "plain," drops the comma, and the quotes of the last row are gone.
  EXPECT_EQ("@Ads.Example,Ad network\nplain\nquoted,a, b\n", member);
  const crumbwatch::CookieList list = crumbwatch::ParseCookieList(member);
  ASSERT_EQ(3u, list.size());
  // Read back lower-cased, as the dump's help describes it.
  EXPECT_EQ("@ads.example", list[0].pattern);
  EXPECT_EQ("a, b", list[2].note);
}

TEST(CookieListsTest, RowsTheCleanerWouldMisreadAreRefused) {
  struct Case {
    bool keep_list;
    std::string csv;
    size_t line;
    const char* message;
  };
  const Case kCases[] = {
      {false, "pattern\n\"\"\n", 2, "empty pattern"},
      {false, "pattern,note\n\"a,b\",x\n", 2, "cannot hold a comma"},
      {false, "pattern,note\nok,\"two\nlines\"\n", 2, "line break"},
      {false, "pattern\n" + std::string(512, 'p') + "\n", 2, "at most 511"},
      {false, "note\nx\n", 1, "pattern"},
      {true, "site,name,marker\na,b,\n", 2, "empty marker"},
      {true, "site,name,marker\n\"a,x\",b,m\n", 2, "cannot hold a comma"},
      {true, "site,name\na,b\n", 1, "marker"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.csv);
    std::string member;
    size_t rules = 0;
    SourceError error;
    const bool ok = c.keep_list ? BuildKeepListMember(c.csv, &member, &rules, &error)
                                : BuildCookieListMember(c.csv, &member, &rules, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.line, error.line);
    EXPECT_NE(std::string::npos, error.message.find(c.message)) << error.message;
  }
  // The longest line the cleaner reads is accepted.
  std::string member;
  size_t rules = 0;
  SourceError error;
  EXPECT_TRUE(BuildCookieListMember("pattern\n" + std::string(511, 'p') + "\n", &member, &rules, &error));
}

TEST(CookieListsTest, DumpShowsRulesAsReadAndCountsSkippedLines) {
  std::ostringstream out;
  // These are member texts, not CSV: the cookie member has no final line feed and one CR LF line,
  // and the keep member's second line has only one comma.
  WriteCookieDump("x.dat", "Ads\n\n,note only\ncr\r\nlost", "a,b,Keep\none,comma\n", out);
  const std::string text = out.str();
  EXPECT_NE(std::string::npos, text.find("2 rules (2 lines skipped)")) << text;
  EXPECT_NE(std::string::npos, text.find("[1] pattern=\"cr\\r\"")) << text;
  EXPECT_NE(std::string::npos, text.find("1 keep rules (1 lines skipped)")) << text;
  // The marker "Keep" is shown lower-cased.
  EXPECT_NE(std::string::npos, text.find("marker=\"keep\"")) << text;
}

}  // namespace
}  // namespace qx::dat
