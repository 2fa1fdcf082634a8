/*
 * Tests the signature record layout, the cursor walk and the bounds checks. Records are encoded
 * with AppendSignatureRecord and then read back through SignatureCursor or ParseSignatureAt. The
 * sample set is laid end to end, so each test can predict every record's offset and which records
 * a cut or patched buffer still holds.
 */
#include "common/format/signature_record.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/byte_io.h"

namespace qx {
namespace {

// Covers a negative id, an all-high-bit pvt, opaque bytes that contain zeros, a 255-byte name and
// an empty name that is only its terminator.
std::vector<SignatureRecord> SampleRecords() {
  std::vector<SignatureRecord> records(4);
  records[0].pest_id = 1;
  records[0].pvt = 0xDEADBEEF;
  records[0].image_crc = 0;
  records[0].file_size = 2047;
  records[0].name = "Keylogger.Alpha";
  records[1].pest_id = -5;
  records[1].pvt = ~0x12345678u;
  records[1].image_crc = 0xCAFEF00D;
  records[1].file_size = 70000;
  records[1].opaque = {0, 0, 0, 'X', 0xFF, 0};  // zeros inside N must not end the name early
  records[1].name = "Trojan.With.Opaque";
  records[2].pest_id = 7;
  records[2].name = std::string(255, 'n');
  records[3].pest_id = 8;
  records[3].name = "";
  return records;
}

std::vector<uint8_t> Encode(const std::vector<SignatureRecord>& records) {
  std::vector<uint8_t> data;
  for (const auto& r : records) AppendSignatureRecord(r, &data);
  return data;
}

// Also checks the zero right after the name, which the view leaves outside name_length.
void ExpectSame(const SignatureView& view, const SignatureRecord& record) {
  EXPECT_EQ(view.pest_id, record.pest_id);
  EXPECT_EQ(view.pvt, record.pvt);
  EXPECT_EQ(view.image_crc, record.image_crc);
  EXPECT_EQ(view.file_size, record.file_size);
  EXPECT_EQ(std::vector<uint8_t>(view.opaque, view.opaque + view.opaque_length), record.opaque);
  EXPECT_EQ(std::string(view.name, view.name_length), record.name);
  EXPECT_EQ(view.name[view.name_length], '\0');
}

TEST(SignatureRecordTest, LayoutOfOneRecord) {
  SignatureRecord r;
  r.pest_id = 0x01020304;
  r.pvt = 0x11111111;
  r.unused8 = 0x22222222;
  r.unused12 = 0x33333333;
  r.image_crc = 0x44444444;
  r.file_size = 0x55555555;
  r.unused24 = 0x66666666;
  r.opaque = {0xAA, 0xBB};
  r.name = "ab";
  std::vector<uint8_t> data;
  AppendSignatureRecord(r, &data);
  // 32 fixed bytes, 2 opaque bytes, then "ab" plus its zero: 37 in all.
  ASSERT_EQ(data.size(), 32u + 2 + 3);
  ByteReader rd(data.data(), data.size());
  EXPECT_EQ(rd.U32At(0), 0x01020304u);
  EXPECT_EQ(rd.U32At(4), 0x11111111u);
  EXPECT_EQ(rd.U32At(8), 0x22222222u);
  EXPECT_EQ(rd.U32At(12), 0x33333333u);
  EXPECT_EQ(rd.U32At(16), 0x44444444u);
  EXPECT_EQ(rd.U32At(20), 0x55555555u);
  EXPECT_EQ(rd.U32At(24), 0x66666666u);
  EXPECT_EQ(rd.U32At(28), 2u);
  EXPECT_EQ(data[32], 0xAA);
  // The name starts after the opaque block at 32 + 2 = 34, so its zero lands at 36.
  EXPECT_EQ(data[34], 'a');
  EXPECT_EQ(data[36], 0);
}

TEST(SignatureRecordTest, CursorReturnsEveryRecordInOrder) {
  const auto records = SampleRecords();
  const auto data = Encode(records);
  SignatureCursor cursor(data.data(), data.size(), static_cast<int32_t>(records.size()));
  SignatureView view;
  size_t expected_offset = 0;
  for (const auto& record : records) {
    ASSERT_TRUE(cursor.Next(&view));
    ExpectSame(view, record);
    EXPECT_EQ(view.offset, expected_offset);
    // The records are 48, 57, 288 and 33 bytes long. They start at 0, 48, 105 and 393, and the
    // data ends at 426.
    expected_offset += 32 + record.opaque.size() + record.name.size() + 1;
  }
  EXPECT_FALSE(cursor.Next(&view));
}

// The header count decides how many records are used; a larger count ends
// at the end of the data.
TEST(SignatureRecordTest, CountLimitsTheWalk) {
  const auto data = Encode(SampleRecords());
  struct Case {
    int32_t count;
    int expected;
  };
  // The constructor clamps negative counts to 0. Counts above 4 stop because the offset reaches
  // the 426-byte end.
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{1000, 4},
                       Case{INT32_MAX, 4}, Case{INT32_MIN, 0}}) {
    SignatureCursor cursor(data.data(), data.size(), c.count);
    SignatureView view;
    int n = 0;
    while (cursor.Next(&view)) ++n;
    EXPECT_EQ(n, c.expected) << "count " << c.count;
  }
}

// Cut anywhere, the walk yields exactly the records that lie wholly inside,
// and reads nothing beyond (the copy is exactly `size` bytes long).
TEST(SignatureRecordTest, TruncatedDataEndsTheWalk) {
  const auto records = SampleRecords();
  const auto data = Encode(records);
  std::vector<size_t> ends;
  size_t end = 0;
  // The running ends are 48, 105, 393 and 426. A cut at 104, for example, leaves one whole record.
  for (const auto& r : records) ends.push_back(end += 32 + r.opaque.size() + r.name.size() + 1);
  for (size_t size = 0; size <= data.size(); ++size) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    // A count of 100 never limits this walk, so only the cut decides how many records come back.
    SignatureCursor cursor(cut.data(), cut.size(), 100);
    SignatureView view;
    size_t n = 0;
    while (cursor.Next(&view)) ++n;
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= size) ++whole;
    ASSERT_EQ(n, whole) << "size " << size;
  }
}

TEST(SignatureRecordTest, HostileOpaqueLengthsEndTheWalk) {
  const auto good = Encode(SampleRecords());
  // 0xFFFFFFE0 plus the 32 fixed bytes wraps to 0 in 32 bits. The data's own size, 426, is more
  // than the 394 bytes left after the fixed part.
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFE0u, 0x80000000u, static_cast<uint32_t>(good.size())}) {
    std::vector<uint8_t> data = good;
    ByteWriter w(&data);
    w.PatchU32(28, n);
    SignatureView view;
    size_t next = 0;
    EXPECT_FALSE(ParseSignatureAt(data.data(), data.size(), 0, &view, &next)) << n;
    SignatureCursor cursor(data.data(), data.size(), 4);
    EXPECT_FALSE(cursor.Next(&view)) << n;
    EXPECT_FALSE(cursor.Next(&view)) << "a failed walk stays ended";
  }
}

TEST(SignatureRecordTest, ParseAtOffsetsOutsideTheData) {
  const auto data = Encode(SampleRecords());
  SignatureView view;
  size_t next = 0;
  EXPECT_FALSE(ParseSignatureAt(data.data(), data.size(), data.size(), &view, &next));
  // An offset near SIZE_MAX must be rejected without offset plus 32 wrapping around.
  EXPECT_FALSE(ParseSignatureAt(data.data(), data.size(), SIZE_MAX - 8, &view, &next));
  EXPECT_FALSE(ParseSignatureAt(nullptr, 0, 0, &view, &next));
}

}  // namespace
}  // namespace qx
