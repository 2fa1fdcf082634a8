#include "engine/scan/file_masks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace qx {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatchTest, Table) {
  const MatchCase kCases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", false},
      {"*.*", ".", true},
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"A", "", false},
      {"A*", "A", true},           // trailing stars match the empty rest
      {"A***", "A", true},
      {"*A", "BA", true},
      {"*A", "AB", false},         // the whole name must be covered
      {"A?C", "ABC", true},
      {"A?C", "AC", false},        // "?" needs exactly one character
      {"A?C", "ABBC", false},
      {"?", ".", true},
      {"*.EXE", "SETUP.EXE.EXE", true},
      {"*.EXE", "SETUP.EXE.TXT", false},
      {"*.T?T", "A.B.TXT", true},
      {"A*B*C", "AXXBYYBZZC", true},
      {"A*B*C", "AXXBYYBZZ", false},
      {"*AB", "AAB", true},        // backtrack after a partial match
      {"*ABC", "ABABC", true},
      {"*?", "X", true},
      {"*?*?", "X", false},
      {"**X**", "X", true},
      {"*\\*.DLL", "SUB\\DIR\\A.DLL", true},   // "*" crosses folder separators
      {"*.DLL", "SUB\\DIR\\A.DLL", true},
      {"SUB\\?.DLL", "SUB\\A.DLL", true},
      {"SUB\\?.DLL", "SUB\\DIR\\A.DLL", false},
      {"ABC", "abc", false},       // byte for byte: callers upper-case first
      {"\xE4*", "\xE4X", true},   // bytes above 127 are plain literals
  };
  for (const MatchCase& c : kCases) {
    EXPECT_EQ(c.matches, WildcardMatch(c.pattern, c.name)) << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

// Patterns that make naive recursive matchers exponential. The answers must
// be right; the cost stays at pattern length times name length.
TEST(WildcardMatchTest, PathologicalPatternsStayCorrect) {
  const std::string many_a(4000, 'A');
  std::string stars;
  for (int i = 0; i < 50; ++i) stars += "*A";
  EXPECT_TRUE(WildcardMatch((stars + "*").c_str(), many_a.c_str()));
  EXPECT_FALSE(WildcardMatch((stars + "*B").c_str(), many_a.c_str()));
  EXPECT_TRUE(WildcardMatch((stars + "*B").c_str(), (many_a + "B").c_str()));
  EXPECT_FALSE(WildcardMatch((stars + "?").c_str(), std::string(49, 'A').c_str()));
  std::string star_q;
  for (int i = 0; i < 200; ++i) star_q += "*?";
  EXPECT_TRUE(WildcardMatch(star_q.c_str(), std::string(200, 'X').c_str()));
  EXPECT_FALSE(WildcardMatch(star_q.c_str(), std::string(199, 'X').c_str()));
}

TEST(FileMaskListTest, SetCountsPiecesAtEachSemicolon) {
  struct Case {
    const char* text;
    int32_t count;
    std::vector<std::string> patterns;
  };
  const Case kCases[] = {
      {"*.exe", 1, {"*.EXE"}},
      {"*.exe;*.dll;", 2, {"*.EXE", "*.DLL"}},
      {"a;;b", 3, {"A", "", "B"}},
      {";", 1, {""}},
      {";;", 2, {"", ""}},
      {"", 0, {}},
      {"MiXeD.\xE4xe", 1, {"MIXED.\xE4XE"}},   // only a-z change case
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    FileMaskList list;
    EXPECT_EQ(c.count, list.Set(c.text));
    std::vector<std::string> got;
    for (const auto& m : list.Current()->masks()) got.push_back(m.pattern);
    EXPECT_EQ(c.patterns, got);
  }
}

TEST(FileMaskListTest, NegativeMasksNeedACharacterAfterTheBang) {
  FileMaskList list;
  ASSERT_EQ(3, list.Set("!*.tmp;!;!x"));
  const auto& masks = list.Current()->masks();
  EXPECT_TRUE(masks[0].negative);
  EXPECT_EQ("*.TMP", masks[0].pattern);
  EXPECT_FALSE(masks[1].negative);
  EXPECT_EQ("!", masks[1].pattern);
  EXPECT_TRUE(masks[2].negative);
  EXPECT_EQ("X", masks[2].pattern);
}

struct AcceptCase {
  const char* masks;
  const char* name;
  bool accepted;
};

TEST(FileMaskListTest, AcceptsTable) {
  const AcceptCase kCases[] = {
      // A negative mask wins wherever it stands in the list.
      {"*.*;!*.TMP", "A.TMP", false},
      {"*.*;!*.TMP", "A.tmp", false},
      {"*.*;!*.TMP", "A.EXE", true},
      {"*.*;!*.TMP", "a.exe", true},
      {"*.*;!*.TMP", "MAKEFILE", false},
      {"!*.TMP;*.*", "A.TMP", false},
      // "!" alone is a positive mask for the name "!".
      {"!", "!", true},
      {"!", "A", false},
      {"!", "!A", false},
      // Default list.
      {kDefaultFileMasks, "README", false},
      {kDefaultFileMasks, "README.TXT", true},
      {kDefaultFileMasks, "LOGO.GIF", false},
      {kDefaultFileMasks, "logo.gif", false},
      {kDefaultFileMasks, "Main.Class", false},
      {kDefaultFileMasks, "APP.JAR", false},
      {kDefaultFileMasks, "APP.JARX", true},
      {kDefaultFileMasks, "ZLIB.LIB", false},
      {kDefaultFileMasks, "SETUP.EXE", true},
      // Archive entries are matched with their inner folders.
      {kDefaultFileMasks, "SUB\\README", false},    // "." in no part of the name
      {kDefaultFileMasks, "SUB.D\\README", true},   // "*.*" spans the "\"
      {kDefaultFileMasks, "PICS\\LOGO.GIF", false},
      {"SUB\\*", "sub\\deep\\x", true},
      {"*\\A.EXE", "A.EXE", false},
      {"*\\A.EXE", "X\\Y\\A.EXE", true},
      // An empty mask matches nothing, even among others.
      {"a;;b", "A", true},
      {"a;;b", "C", false},
      {";", "X", false},
      {"*;!", "!", true},   // "!" is positive: accepts, rejects nothing
  };
  for (const AcceptCase& c : kCases) {
    FileMaskList list;
    list.Set(c.masks);
    EXPECT_EQ(c.accepted, list.Accepts(c.name)) << "masks \"" << c.masks << "\" name \"" << c.name << "\"";
  }
}

// Lists are matched through shortcuts for the common "*.EXT" and "*X*"
// shapes; every pattern must still answer exactly as the backtracking
// match does, for every name, whether it takes a shortcut or not.
TEST(FileMaskListTest, ShortcutShapesAgreeWithWildcardMatch) {
  const char* const kPatterns[] = {"*",      "**",       "*.*",    "*.EXE",  "*EXE",    "*.",   "*..",
                                   "*.EXE*", "*.E?E",    "*.EX*",  "**.EXE", "*.*.*",   "*\\*", "*A*B",
                                   "*.TAR.GZ", "*?",     "?*",     "*.EXE.", "*!",      "*.ZIP*"};
  const char* const kNames[] = {"",          ".",          "..",        "A",          "A.EXE",      ".EXE",
                                "EXE",       "A.EXE.TXT",  "A.EXEC",    "A.TXT.EXE",  "AEXE",       "A.E",
                                "X.TAR.GZ",  "TAR.GZ",     "A.B.C",     "SUB\\A.EXE", "SUB.D\\A", "!",
                                "A.EXE.",    "A.ZIPPED",   "EXE.EXE",   "A..B"};
  for (const char* pattern : kPatterns) {
    MaskSet masks;
    ASSERT_TRUE(ParseMaskText(pattern, &masks));
    MaskSet negated;
    ASSERT_TRUE(ParseMaskText((std::string("*;!") + pattern).c_str(), &negated));
    for (const char* name : kNames) {
      const bool expected = WildcardMatch(pattern, name);
      EXPECT_EQ(masks.Accepts(name), expected) << "pattern " << pattern << " name '" << name << "'";
      EXPECT_EQ(negated.Accepts(name), !expected) << "pattern !" << pattern << " name '" << name << "'";
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      EXPECT_EQ(masks.Accepts(lower), expected) << "pattern " << pattern << " name '" << lower << "'";
    }
  }
}

TEST(FileMaskListTest, WindowsFileNames) {
  const std::pair<const char*, const char*> kCases[] = {
      {"a.exe", "a.exe"},       {"a.exe.", "a.exe"},         {"a.exe .. ", "a.exe"},
      {"a.exe::$DATA", "a.exe"}, {"a:b:c", "a"},             {"d.\\x. ", "d\\x"},
      {"d /x", "d/x"},          {"...", ""},                 {".hidden", ".hidden"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.second, WindowsFileName(c.first)) << c.first;
}

TEST(FileMaskListTest, EmptyListAcceptsNothing) {
  FileMaskList fresh;
  EXPECT_FALSE(fresh.Accepts("A.EXE"));
  FileMaskList list;
  ASSERT_EQ(1, list.Set("*"));
  EXPECT_EQ(0, list.Set(""));
  EXPECT_FALSE(list.Accepts("A.EXE"));
  EXPECT_FALSE(list.Accepts("README"));
}

TEST(FileMaskListTest, RefusedTextKeepsTheOldList) {
  const std::string longest(kMaxMaskLength, '*');
  const std::string too_long(kMaxMaskLength + 1, '*');
  const std::string too_long_negative = "!" + std::string(kMaxMaskLength, '*');
  struct Case {
    const char* what;
    bool null;
    std::string text;
  };
  const Case kRefused[] = {
      {"null", true, ""},
      {"over-long mask", false, too_long},
      {"over-long negative mask", false, too_long_negative},
      {"over-long mask among good ones", false, "*.EXE;" + too_long + ";*.DLL"},
      {"over-long last piece", false, "*.EXE;" + too_long},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.what);
    FileMaskList list;
    ASSERT_EQ(2, list.Set("*.*;!*.TMP"));
    EXPECT_EQ(0, list.Set(c.null ? nullptr : c.text.c_str()));
    EXPECT_EQ(2u, list.Current()->masks().size());
    EXPECT_TRUE(list.Accepts("A.EXE"));
    EXPECT_FALSE(list.Accepts("A.TMP"));
  }
  FileMaskList list;
  EXPECT_EQ(2, list.Set((longest + ";!" + std::string(kMaxMaskLength - 1, '?')).c_str()));
}

// A snapshot taken before Set keeps describing the old list.
TEST(FileMaskListTest, SnapshotOutlivesReplacement) {
  FileMaskList list;
  list.Set("*.EXE");
  auto before = list.Current();
  list.Set("*.DLL");
  EXPECT_TRUE(before->Accepts("A.EXE"));
  EXPECT_FALSE(before->Accepts("A.DLL"));
  EXPECT_TRUE(list.Accepts("A.DLL"));
}

// Readers on several threads while the list is replaced over and over: each
// answer must come from one whole list, never from a torn or freed one.
TEST(FileMaskListTest, ConcurrentReadersSeeWholeLists) {
  FileMaskList list;
  const char* kEven = "*.EXE;!*.TMP";
  const char* kOdd = "*.TMP;!*.EXE";
  list.Set(kEven);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto snapshot = list.Current();
        // Exactly one of the two names is accepted by either list.
        if (snapshot->Accepts("A.EXE") == snapshot->Accepts("A.TMP")) ++torn;
        list.Accepts("A.EXE");
      }
    });
  }
  for (int i = 0; i < 20000; ++i) list.Set(i % 2 ? kOdd : kEven);
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
}  // namespace qx
