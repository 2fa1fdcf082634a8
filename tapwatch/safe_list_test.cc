/*
 * Tests the safe list at three levels: HeadCrc on real files, the parser and formatter on plain
 * strings, and a SafeList fixture in a scratch folder. The fixture marks, removes, saves and
 * reloads module checksums, and also covers the too-large refusal and lookups made while the list
 * changes.
 */
#include "tapwatch/safe_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "common/base/crc32.h"
#include "common/port/scratch_folder.h"

namespace qx::tapwatch {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HeadCrc, FirstBytesUpTo2047) {
  port::ScratchFolder folder("headcrc");
  // The content is 5000 bytes, so the checksum must stop at 2047; matching Crc32 over 2047 bytes
  // shows byte 2048 is left out.
  const std::string big(5000, 'x');
  const std::string path = folder.Child("m.dll");
  struct Case {
    const char* what;
    std::string content;
    bool ok;
    uint32_t crc;
  };
  const std::vector<Case> cases = {
      {"short file: all of it", "abc", true, Crc32("abc", 3)},
      {"2047 bytes, not 2048", big, true, Crc32(big.data(), 2047)},
      {"empty file fails", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.content);
    uint32_t crc = 0;
    EXPECT_EQ(HeadCrc(path, &crc), c.ok);
    if (c.ok) {
      EXPECT_EQ(crc, c.crc);
    }
  }
  uint32_t crc = 0;
  EXPECT_FALSE(HeadCrc(folder.Child("missing.dll"), &crc));
  EXPECT_FALSE(HeadCrc(folder.path(), &crc));  // a folder
}

TEST(SafeListText, LoadRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int32_t> values;
  };
  // Single-character lines like "5" are skipped before parsing. "00" parses to 0 and "-1" to
  // kRemovedValue, and both are dropped. "xyz" has no digits, and 4294967295 exceeds INT32_MAX.
  const std::vector<Case> cases = {
      {"CR LF lines", "1\r\n123\r\n-456\r\n", {123, -456}},
      {"LF lines", "1\n123\n", {123}},
      {"single character adds nothing", "1\r\n5\r\n77\r\n", {77}},
      {"0 and -1 add nothing", "1\r\n0\r\n-1\r\n00\r\n42\r\n", {42}},
      {"last line without line end", "1\r\n99", {99}},
      {"leading number of a line", "1\r\n12abc\r\nxyz\r\n", {12}},
      {"values of 2^31 and above read as written", "1\r\n-2147483648\r\n2147483647\r\n",
       {INT32_MIN, INT32_MAX}},
      {"out of range values are skipped", "1\r\n4294967295\r\n99999999999\r\n55\r\n", {55}},
      {"version 2 ignores the whole file", "2\r\n123\r\n", {}},
      {"version missing", "", {}},
      {"version not a number", "x\r\n123\r\n", {}},
      {"version with trailing text still 1", "1 safe list\r\n123\r\n", {123}},
      {"blank lines", "1\r\n\r\n\r\n33\r\n", {33}},
      // 1022 characters are one line ("...12"), the rest ("345") the next.
      {"a long line reads as several", "1\r\n" + std::string(1020, ' ') + "12345\r\n", {12, 345}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseSafeListText(c.text), c.values);
  }
}

TEST(SafeListText, SaveWritesVersionAndValuesWithCrLf) {
  EXPECT_EQ(FormatSafeListText({}), "1\r\n");
  // Formatting keeps -1: a removed entry is still written out and is dropped only by the next
  // parse.
  EXPECT_EQ(FormatSafeListText({5, -1, INT32_MIN}), "1\r\n5\r\n-1\r\n-2147483648\r\n");
}

class SafeListTest : public ::testing::Test {
 protected:
  SafeListTest() : folder_("safelist"), list_file_(folder_.Child(kSafeListFileName)) {}
  std::string Module(const std::string& name, const std::string& content) {
    const std::string path = folder_.Child(name);
    WriteFile(path, content);
    return path;
  }
  port::ScratchFolder folder_;
  std::string list_file_;
  SafeList list_;
};

TEST_F(SafeListTest, MarkSafeTwiceThenUnsafeOnceStaysSafe) {
  const std::string m = Module("hook.dll", "module bytes");
  ASSERT_TRUE(list_.Add(m));
  ASSERT_TRUE(list_.Add(m));
  // The two Adds append the same checksum twice. Find returns the first match, index 0; once that
  // becomes -1, it returns the second, index 1.
  const int32_t first = list_.Find(m);
  EXPECT_EQ(first, 0);
  list_.Remove(first);
  EXPECT_EQ(list_.Find(m), 1);
  list_.Remove(list_.Find(m));
  EXPECT_EQ(list_.Find(m), -1);
  EXPECT_EQ(list_.Values().size(), 2u);  // the length is kept until the next load
}

TEST_F(SafeListTest, RemovedEntryLeavesMinusOneWhichTheNextLoadSkips) {
  const std::string a = Module("a.dll", "first module");
  const std::string b = Module("b.dll", "second module");
  list_.Add(a);
  list_.Add(b);
  list_.Remove(list_.Find(a));
  ASSERT_TRUE(list_.Save(list_file_));
  uint32_t crc_b = 0;
  ASSERT_TRUE(HeadCrc(b, &crc_b));
  // Entry a is written as -1, and b's unsigned checksum is printed as a signed int32.
  EXPECT_EQ(ReadFile(list_file_), "1\r\n-1\r\n" + std::to_string(static_cast<int32_t>(crc_b)) + "\r\n");
  SafeList again;
  ASSERT_TRUE(again.Load(list_file_));
  // Reloading skips the -1 line, so b moves to index 0.
  EXPECT_EQ(again.Values(), std::vector<int32_t>{static_cast<int32_t>(crc_b)});
  EXPECT_EQ(again.Find(a), -1);
  EXPECT_EQ(again.Find(b), 0);
}

TEST_F(SafeListTest, SaveGoesThroughWhileAReaderHoldsTheFileOpen) {
  // Another program (here a stream, as a viewer or a backup would) reading the
  // list at the moment of a mark must not make the mark vanish.
  const std::string m = Module("hook.dll", "module bytes");
  ASSERT_TRUE(list_.Add(m));
  ASSERT_TRUE(list_.Save(list_file_));
  // The stream stays open across the next Save; the success and the new contents show the rewrite
  // was not blocked by it.
  std::ifstream reader(list_file_, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  list_.Remove(list_.Find(m));
  EXPECT_TRUE(list_.Save(list_file_));
  reader.close();
  EXPECT_EQ(ReadFile(list_file_), "1\r\n-1\r\n");
}

TEST_F(SafeListTest, WrongVersionStartsEmptyAndIsReplacedAtSave) {
  WriteFile(list_file_, "2\r\n123\r\n");
  // A version 2 file loads as empty and returns false; Save then replaces it with the bare version
  // line.
  EXPECT_FALSE(list_.Load(list_file_));
  EXPECT_TRUE(list_.Values().empty());
  ASSERT_TRUE(list_.Save(list_file_));
  EXPECT_EQ(ReadFile(list_file_), "1\r\n");
  EXPECT_FALSE(list_.Load(folder_.Child("missing.dat")));
}

// A list too long to read whole is not used, and never saved back cut.
TEST_F(SafeListTest, AFileTooLargeToReadWholeIsRefusedAndNeverSaved) {
  const std::string value_lines = "123456\r\n";
  std::string text = "1\r\n";
  while (text.size() <= kSafeListMaxFileBytes) text += value_lines;
  WriteFile(list_file_, text);
  EXPECT_FALSE(list_.Load(list_file_));
  EXPECT_TRUE(list_.too_large());
  EXPECT_TRUE(list_.Values().empty());
  list_.AddValue(42);
  // The refused load blocks saving even after a new value is added, so the file stays exactly as
  // written.
  EXPECT_FALSE(list_.Save(list_file_));
  EXPECT_EQ(ReadFile(list_file_), text);

  // Within the limit it is read; the load of a smaller file clears
  // the mark.
  text.resize(kSafeListMaxFileBytes - (kSafeListMaxFileBytes - 3) % value_lines.size());
  WriteFile(list_file_, text);
  EXPECT_TRUE(list_.Load(list_file_));
  EXPECT_FALSE(list_.too_large());
  // Every line holds 123456 and none is skipped, so the count is (16777211 - 3) / 8 = 2097151.
  EXPECT_EQ(list_.Values().size(), (text.size() - 3) / value_lines.size());
  EXPECT_TRUE(list_.Save(list_file_));
}

TEST_F(SafeListTest, UnreadableModuleAddsAndFindsNothing) {
  EXPECT_FALSE(list_.Add(folder_.Child("gone.dll")));
  EXPECT_TRUE(list_.Values().empty());
  // An empty module file has no checksum, so Find gives -1 instead of matching anything.
  EXPECT_EQ(list_.Find(Module("empty.dll", "")), -1);
}

TEST_F(SafeListTest, RemovedMarkNeverMatches) {
  list_.AddValue(0x12345678u);
  list_.Remove(0);
  // 0xFFFFFFFF cast to int32 equals kRemovedValue, and FindValue answers -1 before scanning, so
  // the removed slot at index 0 is not returned.
  EXPECT_EQ(list_.FindValue(0xFFFFFFFFu), -1);
  list_.Remove(5);  // out of range: ignored
  list_.Remove(-1);
  EXPECT_EQ(list_.Values().size(), 1u);
}

// Folder-scan workers look values up while the window thread adds, removes
// and saves.
TEST_F(SafeListTest, LookupsWhileTheListChanges) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // Three readers call FindValue in a loop until stop is set, overlapping every add, remove and
    // the save below.
    readers.emplace_back([this, &stop] {
      while (!stop.load()) list_.FindValue(0x1234u);
    });
  }
  for (uint32_t v = 1; v <= 2000; ++v) {
    list_.AddValue(v);
    // Every third value removes index v / 2, which always exists because v entries are present;
    // removal overwrites and never shrinks the list.
    if (v % 3 == 0) list_.Remove(static_cast<int32_t>(v / 2));
  }
  ASSERT_TRUE(list_.Save(list_file_));
  // Readers are stopped only after the save, so the save also runs under concurrent lookups.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(list_.Values().size(), 2000u);
}

}  // namespace
}  // namespace qx::tapwatch
