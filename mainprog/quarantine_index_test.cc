/*
 * Tests the quarantine index on its own terms. Format then parse gives back the same entries even
 * when texts hold tabs, line breaks, '%' and control bytes. Lines that fail to parse survive a
 * further format and parse unchanged, and their ids still count for NextId. Oversized or foreign
 * texts are refused with nothing half-read. FindSameFile needs both the path, without regard to
 * ASCII case, and the digest. A saved file loads back. The tests build their entries with the
 * Entry helper.
 */
#include "mainprog/quarantine_index.h"

#include <gtest/gtest.h>

#include <string>

#include "common/port/scratch_folder.h"

namespace qx::mainprog {
namespace {

// Size is 1000 + id and the digest is the SHA-256 of the path text, so each path gets its own
// digest; id 1 gives size 1001, which the format check below looks for.
QuarantineEntry Entry(uint32_t id, const std::string& path, const std::string& pest = "Trojan.SamplePest") {
  QuarantineEntry e;
  e.id = id;
  e.time = "2024-05-01T12:30:00Z";
  e.size = 1000 + id;
  e.digest = Sha256Of(path.data(), path.size());
  e.stored_name = StoredNameFor(id);
  e.pest_name = pest;
  e.original_path = path;
  return e;
}

TEST(QuarantineIndexTest, RoundTripWithAwkwardTexts) {
  QuarantineIndex index;
  index.entries.push_back(Entry(1, "C:\\Users\\Zoë\\日本\\pest.exe"));
  // The path holds a tab, "%41" and CR LF, and the pest name a tab and byte 0x01; all must be
  // escaped or the entry would split across lines or fields.
  index.entries.push_back(Entry(7, "C:\\a\tb%41\r\nc.exe", "Name\twith\x01tab"));
  index.entries.push_back(Entry(3, "C:\\x.exe", ""));
  const std::string text = FormatIndex(index);
  // rfind(..., 0) == 0 is a starts-with test: the header, then id 1 with its time and size 1001,
  // so entries are written in vector order (1, 7, 3), not sorted by id.
  EXPECT_EQ(text.rfind("QXQINDEX 1\r\n1\t2024-05-01T12:30:00Z\t1001\t", 0), 0u) << text;
  // Tab becomes %09, CR LF %0D%0A, and '%' becomes %25, so the literal "%41" is not read back as
  // 'A'.
  EXPECT_NE(text.find("C:\\a%09b%2541%0D%0Ac.exe"), std::string::npos) << "escaped, one line per entry";
  QuarantineIndex back;
  ASSERT_EQ(ParseIndex(text, &back), IndexReadResult::kOk);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_TRUE(back.damaged_lines.empty());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.entries[i].id, index.entries[i].id);
    EXPECT_EQ(back.entries[i].size, index.entries[i].size);
    EXPECT_EQ(back.entries[i].digest, index.entries[i].digest);
    EXPECT_EQ(back.entries[i].pest_name, index.entries[i].pest_name);
    EXPECT_EQ(back.entries[i].original_path, index.entries[i].original_path);
    EXPECT_EQ(back.entries[i].stored_name, index.entries[i].stored_name);
  }
  // One above the highest id (7), not above the entry count or the last entry's id (3).
  EXPECT_EQ(NextId(back), 8u);
  EXPECT_EQ(StoredNameFor(7), "00000007.qxq");
}

// Lines that do not parse are kept verbatim and written back, and never
// lend their id to a new entry; the good lines around them stay usable.
TEST(QuarantineIndexTest, DamagedLinesAreKeptNotLost) {
  // A one-entry index with no damaged lines; the damaged lines are then appended ending in LF
  // alone.
  const std::string good = FormatIndex({{Entry(2, "C:\\b.exe")}, {}});
  const std::string digest(64, 'a');
  const std::string lines[] = {
      "9\t2024\t10\t" + digest + "\t9.qxq\tP",                       // a field short
      "x\t2024\t10\t" + digest + "\t9.qxq\tP\tC:\\x",                // id not a number
      "0\t2024\t10\t" + digest + "\t9.qxq\tP\tC:\\x",                // id 0
      "11\t2024\t10\t" + std::string(63, 'a') + "\t9.qxq\tP\tC:\\x",  // short digest
      "12\t2024\t10\t" + digest + "\t..\\evil\tP\tC:\\x",            // a stored name that is a path
      "13\t2024\t10\t" + digest + "\t9.qxq\tP\tC:\\x%G1",            // bad escape
      "2\t2024\t10\t" + digest + "\t9.qxq\tP\tC:\\dup",              // a second id 2
      "14\t2024\t99999999999999999999\t" + digest + "\t9.qxq\tP\tC:\\x",  // size overflows
  };
  std::string text = good;
  for (const std::string& line : lines) text += line + "\n";
  QuarantineIndex index;
  ASSERT_EQ(ParseIndex(text, &index), IndexReadResult::kOk);
  ASSERT_EQ(index.entries.size(), 1u);
  EXPECT_EQ(index.entries[0].original_path, "C:\\b.exe");
  ASSERT_EQ(index.damaged_lines.size(), std::size(lines));
  // Only id 2 parsed, yet the next id is 15: the damaged lines' ids, up to 14 on the size-overflow
  // line, still hold back NextId.
  EXPECT_EQ(NextId(index), 15u) << "ids of damaged lines are never reused";
  QuarantineIndex again;
  // Damaged lines come back verbatim and in the same order after another format and parse.
  ASSERT_EQ(ParseIndex(FormatIndex(index), &again), IndexReadResult::kOk);
  EXPECT_EQ(again.damaged_lines, index.damaged_lines);
}

TEST(QuarantineIndexTest, BoundsAndForeignFiles) {
  QuarantineIndex index;
  EXPECT_EQ(ParseIndex("", &index), IndexReadResult::kOk);
  EXPECT_EQ(NextId(index), 1u);
  // Passed as a string_view from a literal, the text stops at the embedded NUL; its first line is
  // not the header, so kNotAnIndex.
  EXPECT_EQ(ParseIndex("MZ\x90\x00", &index), IndexReadResult::kNotAnIndex);
  // The first line here is empty, so kTooLarge rather than kNotAnIndex shows the byte bound is
  // checked before the header.
  EXPECT_EQ(ParseIndex(std::string(kMaxIndexBytes + 1, '\n'), &index), IndexReadResult::kTooLarge);
  std::string many = std::string(kIndexFirstLine) + "\n";
  // The loop runs kMaxEntries + 1 times, and each "x" line is a damaged line, so damaged lines
  // count towards kMaxEntries.
  for (size_t i = 0; i <= kMaxEntries; ++i) many += "x\n";
  EXPECT_EQ(ParseIndex(many, &index), IndexReadResult::kTooLarge);
  // The same index object was filled by the earlier calls; a refused parse still leaves it empty.
  EXPECT_TRUE(index.entries.empty() && index.damaged_lines.empty()) << "nothing half-read to write back";
  QuarantineIndex last;
  // 0xFFFFFFFF is the largest uint32_t, so one above it would wrap; NextId reports 0 instead.
  last.entries.push_back(Entry(0xFFFFFFFFu, "C:\\x.exe"));
  EXPECT_EQ(NextId(last), 0u) << "ids exhausted";
}

TEST(QuarantineIndexTest, SameFileMeansSamePathAndSameBytes) {
  QuarantineIndex index;
  index.entries.push_back(Entry(4, "C:\\Dir\\Pest.exe"));
  const Sha256Digest digest = index.entries[0].digest;
  ASSERT_NE(FindSameFile(index, "c:\\dir\\PEST.EXE", digest), nullptr);
  EXPECT_EQ(FindSameFile(index, "c:\\dir\\PEST.EXE", digest)->id, 4u);
  Sha256Digest other = digest;
  // Flipping one bit of the last byte is enough for the digests to differ.
  other[31] ^= 1;
  EXPECT_EQ(FindSameFile(index, "C:\\Dir\\Pest.exe", other), nullptr) << "other bytes at that path";
  EXPECT_EQ(FindSameFile(index, "C:\\Dir\\Pest2.exe", digest), nullptr) << "same bytes elsewhere";
}

TEST(QuarantineIndexTest, FileSaveAndLoad) {
  port::ScratchFolder folder("index");
  const std::string path = folder.Child(kIndexFileName);
  QuarantineIndex index;
  // Nothing has been saved yet, so the file is missing and the load gives an empty index with kOk.
  EXPECT_EQ(LoadIndexFile(path, &index), IndexFileResult::kOk) << "a missing index is an empty one";
  index.entries.push_back(Entry(1, "C:\\a.exe"));
  ASSERT_EQ(SaveIndexFile(path, index), IndexFileResult::kOk);
  QuarantineIndex back;
  ASSERT_EQ(LoadIndexFile(path, &back), IndexFileResult::kOk);
  ASSERT_EQ(back.entries.size(), 1u);
  // The file now exists but its first line is not the header.
  folder.WriteFile(kIndexFileName, "not an index\r\n");
  EXPECT_EQ(LoadIndexFile(path, &back), IndexFileResult::kNotAnIndex);
}

}  // namespace
}  // namespace qx::mainprog
