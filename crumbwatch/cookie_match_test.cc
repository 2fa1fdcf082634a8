/*
 * Checks MatchSubject on sample paths and compares CookieMatcher with FirstMatchInOrder, on a
 * hand-picked list and on random lists. HasKeepMarker is checked on matching and near-miss
 * contents.
 */
#include "crumbwatch/cookie_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qx::crumbwatch {
namespace {

CookieList Rules(std::initializer_list<const char*> patterns) {
  CookieList list;
  // One rule per pattern, in the given order, so a pattern's position is its rule index.
  for (const char* p : patterns) list.push_back({p, ""});
  return list;
}

TEST(CookieMatchTest, SubjectStartsAtTheFirstAt) {
  EXPECT_EQ("@ads.com[1].txt", MatchSubject("c:\\cookies\\user@ads.com[1].txt"));
  EXPECT_EQ("@a@b", MatchSubject("x@a@b"));
  EXPECT_EQ("c:\\cookies\\index.dat", MatchSubject("c:\\cookies\\index.dat"));
}

TEST(CookieMatchTest, FirstRuleInListOrderWins) {
  // "ads" appears as rules 1 and 6, so the duplicate must report 1. "s.co" catches hosts like
  // "news.com", and "user" only matters in paths without "@".
  const CookieList list = Rules({"doubleads", "ads", "tracker", "s.co", "user", "crlf.net\r", "ads"});
  const CookieMatcher matcher(list);
  struct Case {
    const char* path;
    int32_t rule;
  };
  // In "@tracker.ads.com" both "tracker" (2) and "ads" (1) occur; 1 wins even though "tracker"
  // comes first in the text.
  const Case kCases[] = {
      {"c:\\cookies\\user@ads.com[1].txt", 1},
      {"c:\\cookies\\user@doubleads.net[2].txt", 0},  // "ads" occurs earlier, rule 0 still wins
      {"c:\\cookies\\user@tracker.ads.com.txt", 1},
      {"c:\\cookies\\user@news.com.txt", 3},
      {"c:\\cookies\\user@example.org.txt", kNoRule},  // "user" lies before the "@"
      {"c:\\cookies\\user_tracker.txt", 2},              // no "@": the whole path is searched
      {"c:\\cookies\\user_nothing.txt", 4},
      {"c:\\cookies\\x@crlf.net.txt", kNoRule},  // a pattern ending in CR matches no name
      {"", kNoRule},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string_view subject = MatchSubject(c.path);
    // Both searches must give the same expected rule, so the matcher and its reference are checked
    // together.
    EXPECT_EQ(c.rule, FirstMatchInOrder(list, subject));
    EXPECT_EQ(c.rule, matcher.FirstMatch(subject));
  }
}

TEST(CookieMatchTest, AnEmptyListMatchesNothing) {
  // With no rules only the root exists, and no state ever carries a rule.
  const CookieMatcher matcher(CookieList{});
  EXPECT_EQ(kNoRule, matcher.FirstMatch("@anything"));
}

// Overlapping patterns over a small alphabet exercise every failure link;
// the automaton must agree with the in-order search on each subject.
TEST(CookieMatchTest, MatcherAgreesWithInOrderSearchOnRandomLists) {
  // The fixed seed makes every run see the same lists and subjects.
  std::mt19937 random(7);
  auto text = [&](size_t min, size_t max) {
    std::string s(std::uniform_int_distribution<size_t>(min, max)(random), 'a');
    // A three-letter alphabet makes patterns overlap often, so long failure chains and shared
    // suffixes appear.
    for (char& c : s) c = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random));
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    CookieList list;
    const int rules = std::uniform_int_distribution<int>(1, 12)(random);
    // Patterns of one to five letters over three letters repeat often, which also exercises a
    // duplicate pattern keeping its first index.
    for (int i = 0; i < rules; ++i) list.push_back({text(1, 5), ""});
    const CookieMatcher matcher(list);
    for (int s = 0; s < 20; ++s) {
      // Subjects start with "@" as MatchSubject gives them; the lengths from 0 let the bare "@" be
      // searched too.
      const std::string subject = "@" + text(0, 12);
      ASSERT_EQ(FirstMatchInOrder(list, subject), matcher.FirstMatch(subject)) << subject;
    }
  }
}

TEST(CookieMatchTest, AnyKeepMarkerInTheContentKeepsTheCookie) {
  KeepList keep = {{"a", "b", "keepme"}, {"c", "d", "session=1"}};
  EXPECT_TRUE(HasKeepMarker(keep, "id=5;keepme;"));
  EXPECT_TRUE(HasKeepMarker(keep, "x\nsession=1\n"));
  // "keep me" with a space and "session=2" each differ from a marker, so only exact substrings
  // keep.
  EXPECT_FALSE(HasKeepMarker(keep, "keep me session=2"));
  EXPECT_FALSE(HasKeepMarker(keep, ""));
  // An empty keep list keeps nothing, whatever the content.
  EXPECT_FALSE(HasKeepMarker(KeepList{}, "keepme"));
}

}  // namespace
}  // namespace qx::crumbwatch
