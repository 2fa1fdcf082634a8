/*
 * Checks several behaviours in turn: the reader's little-endian assembly at unaligned offsets, its
 * zero result and sticky failure at the exact end of the buffer for each width, the limits of text
 * lookup, and the writer's byte layout, including a patch over an earlier field.
 */
#include "common/base/byte_io.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(ByteReaderTest, ReadsLittleEndianAtOffsets) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x99};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U8At(8), 0x99u);
  EXPECT_EQ(r.U16At(7), 0x9988u);
  // Bytes 5..8 are 06 07 88 99, read lowest first.
  EXPECT_EQ(r.U32At(5), 0x99880706u);
  EXPECT_EQ(r.I32At(5), static_cast<int32_t>(0x99880706u));  // sign from the top byte
  EXPECT_EQ(r.U64At(1), 0x9988070605040302ull);
  EXPECT_TRUE(r.ok());
}

// Each width fails exactly when its last byte would be past the end, and the
// failure sticks even after later reads succeed.
TEST(ByteReaderTest, ReadPastEndYieldsZeroAndStaysFailed) {
  const std::vector<uint8_t> bytes(8, 0xFF);
  struct Case {
    const char* what;
    size_t last_good;  // largest offset that still fits
    size_t bad;
    uint64_t (*read)(ByteReader&, size_t);
  };
  // The last case passes an offset near SIZE_MAX, where offset + n would wrap. Has compares n
  // against size_ - offset instead, so the read still fails.
  const Case cases[] = {
      {"u8", 7, 8, [](ByteReader& r, size_t o) -> uint64_t { return r.U8At(o); }},
      {"u16", 6, 7, [](ByteReader& r, size_t o) -> uint64_t { return r.U16At(o); }},
      {"u32", 4, 5, [](ByteReader& r, size_t o) -> uint64_t { return r.U32At(o); }},
      {"u64", 0, 1, [](ByteReader& r, size_t o) -> uint64_t { return r.U64At(o); }},
      {"offset near SIZE_MAX", 4, SIZE_MAX - 1,
       [](ByteReader& r, size_t o) -> uint64_t { return r.U32At(o); }},
  };
  for (const Case& c : cases) {
    ByteReader r(bytes.data(), bytes.size());
    // The buffer is all 0xFF, so any successful read is nonzero and a 0 marks the failed read.
    EXPECT_NE(c.read(r, c.last_good), 0u) << c.what;
    EXPECT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(c.read(r, c.bad), 0u) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    r.U8At(0);
    EXPECT_FALSE(r.ok()) << c.what;
  }
}

TEST(ByteReaderTest, TextAtStopsAtLimitAndEnd) {
  const uint8_t bytes[] = {'a', 'b', 0, 'c', 'd'};
  ByteReader r(bytes, sizeof bytes);
  const char* text = nullptr;
  size_t length = 99;
  ASSERT_TRUE(r.TextAt(0, SIZE_MAX, &text, &length));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(text, reinterpret_cast<const char*>(bytes));
  // Offset 2 holds the zero itself, so a limit of 1 finds an empty text.
  ASSERT_TRUE(r.TextAt(2, 1, &text, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(r.TextAt(0, 2, &text, &length));          // zero lies past the limit
  EXPECT_FALSE(r.TextAt(3, SIZE_MAX, &text, &length));   // never terminated
  EXPECT_FALSE(r.TextAt(5, SIZE_MAX, &text, &length));   // starts at the end
  EXPECT_TRUE(r.ok());
}

TEST(ByteWriterTest, WritesLittleEndianAndPatches) {
  std::vector<uint8_t> out;
  ByteWriter w(&out);
  w.U8(0x01);
  w.U16(0x0302);
  w.U32(0x07060504);
  w.I32(-2);
  w.U64(0x0F0E0D0C0B0A0908ull);
  w.CString("hi");
  w.Zeros(2);
  w.Bytes("xy", 2);
  // Overwrites the four bytes of 0x07060504 at offsets 3..6, after the single byte and the 16-bit
  // value; the -2 from I32 stays as FE FF FF FF.
  w.PatchU32(3, 0xDDCCBBAA);
  const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0xFE, 0xFF, 0xFF,
                                         0xFF, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 'h',
                                         'i',  0,    0,    0,    'x',  'y'};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(w.size(), expected.size());
}

}  // namespace
}  // namespace qx
