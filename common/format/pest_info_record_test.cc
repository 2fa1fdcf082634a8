/*
 * Tests the pest-information record layout and PestInfoCursor. Records are written with
 * AppendPestInfoRecord and walked back. Hand-built positions, overwritten positions and every
 * truncation check that the cursor follows positions rather than order and respects the count.
 * They also check that it stops for good at the first record it cannot read whole.
 */
#include "common/format/pest_info_record.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/byte_io.h"

namespace qx {
namespace {

std::vector<PestInfoRecord> SampleRecords() {
  std::vector<PestInfoRecord> records(3);
  records[0] = {11, "extra one", "Keylogger", "Records keystrokes.", "Unknown", "2002-05-01"};
  records[1] = {-2, "", "Adware", "", "", ""};  // empty texts, including the last
  // Repeats record 0's id and has a 3000-byte description; the cursor neither checks ids for
  // duplicates nor limits text lengths.
  records[2] = {11, "x", "Trojan", std::string(3000, 'd'), "Someone", "2001"};
  return records;
}

std::vector<uint8_t> Encode(const std::vector<PestInfoRecord>& records) {
  std::vector<uint8_t> data;
  for (const auto& r : records) AppendPestInfoRecord(r, &data);
  return data;
}

size_t EncodedSize(const PestInfoRecord& r) {
  // The 24 fixed bytes, plus each text and its terminator (hence +5). For
  // {"E","CC","DDD","AAAA","RRRRR"} this gives 24 + 15 + 5 = 44.
  return 24 + r.extra.size() + r.category.size() + r.description.size() + r.author.size() +
         r.release_date.size() + 5;
}

TEST(PestInfoRecordTest, LayoutPutsReleaseDateLast) {
  const PestInfoRecord r{0x0A0B0C0D, "E", "CC", "DDD", "AAAA", "RRRRR"};
  std::vector<uint8_t> data;
  AppendPestInfoRecord(r, &data);
  ByteReader rd(data.data(), data.size());
  EXPECT_EQ(rd.I32At(0), 0x0A0B0C0D);
  // Each position is the previous one plus that text's length plus 1: 0, 0+2 = 2, 2+3 = 5, 5+4 =
  // 9, 9+5 = 14.
  EXPECT_EQ(rd.U32At(4), 0u);   // extra
  EXPECT_EQ(rd.U32At(8), 2u);   // category
  EXPECT_EQ(rd.U32At(12), 5u);  // description
  EXPECT_EQ(rd.U32At(16), 9u);  // author
  EXPECT_EQ(rd.U32At(20), 14u);  // release date
  // The first four texts take 14 bytes, and "RRRRR" with its terminator takes 6 more.
  EXPECT_EQ(data.size(), 24u + 14 + 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + 24 + 14)), "RRRRR");
}

TEST(PestInfoRecordTest, CursorReturnsEveryRecordInOrder) {
  const auto records = SampleRecords();
  const auto data = Encode(records);
  PestInfoCursor cursor(data.data(), data.size(), 3);
  PestInfoView view;
  for (const auto& r : records) {
    ASSERT_TRUE(cursor.Next(&view));
    EXPECT_EQ(view.pest_id, r.pest_id);
    EXPECT_EQ(view.extra, r.extra);
    EXPECT_EQ(view.category, r.category);
    EXPECT_EQ(view.description, r.description);
    EXPECT_EQ(view.author, r.author);
    EXPECT_EQ(view.release_date, r.release_date);
  }
  EXPECT_FALSE(cursor.Next(&view));
}

TEST(PestInfoRecordTest, CountLimitsTheWalk) {
  const auto data = Encode(SampleRecords());
  for (int32_t count : {-7, 0, 1, 2, 3, 4, 50}) {
    PestInfoCursor cursor(data.data(), data.size(), count);
    PestInfoView view;
    int n = 0;
    while (cursor.Next(&view)) ++n;
    // A negative count is clamped to 0 by the constructor; a count above 3 runs out of data after
    // the third record.
    EXPECT_EQ(n, count < 0 ? 0 : count > 3 ? 3 : count) << count;
  }
}

// A reader finds texts by position, not by order: a writer that put the
// texts elsewhere is read correctly as long as the release date is last.
TEST(PestInfoRecordTest, PositionsAreHonoured) {
  std::vector<uint8_t> data;
  ByteWriter w(&data);
  w.I32(42);
  w.U32(8);   // extra -> "author" shared with author
  w.U32(0);   // category
  w.U32(4);   // description
  w.U32(8);   // author
  // "cat", "dsc" and "author" with their terminators fill bytes 0..14, so "date" is at 15 and the
  // next record starts at 24 + 15 + 5 = 44.
  w.U32(15);  // release date
  w.CString("cat");
  w.CString("dsc");
  w.CString("author");
  w.CString("date");
  PestInfoRecord second{43, "a", "b", "c", "d", "e"};
  AppendPestInfoRecord(second, &data);
  PestInfoCursor cursor(data.data(), data.size(), 2);
  PestInfoView view;
  ASSERT_TRUE(cursor.Next(&view));
  // Two positions may point at the same text.
  EXPECT_STREQ(view.extra, "author");
  EXPECT_STREQ(view.category, "cat");
  EXPECT_STREQ(view.description, "dsc");
  EXPECT_STREQ(view.release_date, "date");
  ASSERT_TRUE(cursor.Next(&view));
  EXPECT_EQ(view.pest_id, 43);
  EXPECT_STREQ(view.release_date, "e");
}

TEST(PestInfoRecordTest, HostilePositionsEndTheWalk) {
  const auto good = Encode(SampleRecords());
  const size_t first_size = EncodedSize(SampleRecords()[0]);
  struct Case {
    const char* what;
    size_t field;  // offset of the position to overwrite
    uint32_t value;
  };
  const Case cases[] = {
      {"extra past the end", 4, static_cast<uint32_t>(good.size())},
      {"category at the last byte is unterminated", 8, static_cast<uint32_t>(good.size() - 24 - 1) },
      {"author near 4 GiB", 16, 0xFFFFFFF0u},
      {"release date at UINT32_MAX", 20, 0xFFFFFFFFu},
  };
  // Each value fails either the test position >= size_ - area or the terminator search. 0xFFFFFFF0
  // and UINT32_MAX cannot wrap because the cursor subtracts from size_ rather than adding to the
  // position.
  for (const Case& c : cases) {
    std::vector<uint8_t> data = good;
    data.back() = 'z';  // so that the last byte is not a terminator
    ByteWriter w(&data);
    w.PatchU32(c.field, c.value);
    PestInfoCursor cursor(data.data(), data.size(), 3);
    PestInfoView view;
    EXPECT_FALSE(cursor.Next(&view)) << c.what;
    // The second call fails too, because the first failure set left_ to 0.
    EXPECT_FALSE(cursor.Next(&view)) << c.what;
  }
  // Damage in the second record leaves the first one readable.
  std::vector<uint8_t> data = good;
  ByteWriter w(&data);
  // first_size + 12 is the second record's description position; 0x7FFFFFFF lies past the data.
  w.PatchU32(first_size + 12, 0x7FFFFFFF);
  PestInfoCursor cursor(data.data(), data.size(), 3);
  PestInfoView view;
  EXPECT_TRUE(cursor.Next(&view));
  EXPECT_FALSE(cursor.Next(&view));
}

TEST(PestInfoRecordTest, TruncatedDataEndsTheWalk) {
  const auto records = SampleRecords();
  const auto data = Encode(records);
  std::vector<size_t> ends;
  size_t end = 0;
  // ends holds each record's end offset, accumulated from EncodedSize.
  for (const auto& r : records) ends.push_back(end += EncodedSize(r));
  for (size_t size = 0; size <= data.size(); ++size) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    PestInfoCursor cursor(cut.data(), cut.size(), 100);
    PestInfoView view;
    size_t n = 0;
    while (cursor.Next(&view)) ++n;
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= size) ++whole;
    // A record cut anywhere, even just its last terminator, is not returned, so n must equal the
    // number of records ending at or before size.
    ASSERT_EQ(n, whole) << "size " << size;
  }
}

}  // namespace
}  // namespace qx
