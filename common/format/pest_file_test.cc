/*
 * Tests the PEST container end to end. The fixture encodes six signature records with the ZQ
 * encoder and wraps them with BuildImage. Each test damages a copy of that image and checks the
 * code DecodeImage returns in the loader and verify orders. Reseal and SetVersion patch the header
 * so that damage reaches a chosen stage. Tests that combine two kinds of damage with different
 * codes pin the order in which the checks run.
 */
#include "common/format/pest_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/byte_io.h"
#include "common/base/crc32.h"
#include "common/format/signature_record.h"
#include "common/zq/zq_block.h"
#include "common/zq/zq_encoder.h"

namespace qx {
namespace {

using pest_file::CheckOrder;
using pest_file::DecodeImage;
using pest_file::Decoded;

constexpr CheckOrder kBothOrders[] = {CheckOrder::kLoader, CheckOrder::kVerify};

const char* OrderName(CheckOrder order) { return order == CheckOrder::kLoader ? "loader" : "verify"; }

// Six records with distinct ids, sizes and names; record 2 also carries three opaque bytes.
std::vector<uint8_t> SampleRecords() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 6; ++i) {
    SignatureRecord r;
    r.pest_id = 100 + i;
    r.pvt = 0x1000u * static_cast<uint32_t>(i + 1);
    r.file_size = 2047u + static_cast<uint32_t>(i);
    r.name = "Sample.Pest." + std::to_string(i);
    if (i == 2) r.opaque = {1, 2, 3};
    AppendSignatureRecord(r, &data);
  }
  return data;
}

// Decodes a copy of exactly `size` bytes, so that AddressSanitizer sees any
// read past the end of the file.
int32_t DecodeExact(const std::vector<uint8_t>& image, size_t size, CheckOrder order, Decoded* out) {
  std::vector<uint8_t> copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
  // An empty copy is passed as null, which DecodeImage treats as size 0.
  return DecodeImage(copy.empty() ? nullptr : copy.data(), copy.size(), order, out);
}

class PestFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = SampleRecords();
    block_ = zq::Encode(records_.data(), records_.size());
    // The count 6 matches SampleRecords; DecodeImage returns it as record_count without checking
    // it against the data.
    image_ = pest_file::BuildImage(block_, 6, pest_file::kKindSignatures);
  }

  // Recomputes the check value so that damage to the body reaches the
  // descrambler and the decoder.
  static void Reseal(std::vector<uint8_t>* image) {
    ByteWriter w(image);
    w.PatchU32(pest_file::kCheckOffset,
               pest_file::CheckValue(image->data() + pest_file::kHeaderSize,
                                     image->size() - pest_file::kHeaderSize));
  }

  static void SetVersion(std::vector<uint8_t>* image, uint64_t version) {
    ByteWriter w(image);
    // Only header bytes change and the check value covers just the body, so no Reseal is needed
    // after this.
    w.PatchU32(pest_file::kVersionOffset, static_cast<uint32_t>(version));
    w.PatchU32(pest_file::kVersionOffset + 4, static_cast<uint32_t>(version >> 32));
  }

  std::vector<uint8_t> records_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> image_;
};

TEST_F(PestFileTest, RoundTripInBothOrders) {
  for (CheckOrder order : kBothOrders) {
    Decoded out;
    // ASSERT stops the loop here, so a failed decode is not followed by a comparison against an
    // empty block.
    ASSERT_EQ(DecodeImage(image_.data(), image_.size(), order, &out), kDatOk) << OrderName(order);
    EXPECT_EQ(out.data, records_);
    EXPECT_EQ(out.record_count, 6);
  }
}

TEST_F(PestFileTest, HeaderLayout) {
  ByteReader r(image_.data(), image_.size());
  EXPECT_EQ(r.U32At(0), 0x54534550u);  // "PEST"
  EXPECT_EQ(r.U32At(pest_file::kBlockLengthOffset), block_.size());
  // Pins the marker's two raw 32-bit words at 20 and 24, low word first.
  EXPECT_EQ(r.U32At(20), 0x2A61C000u);
  EXPECT_EQ(r.U32At(24), 0x01C25DDDu);
  EXPECT_EQ(r.U32At(pest_file::kKindOffset), 1u);
  EXPECT_EQ(r.I32At(pest_file::kCountOffset), 6);
  // Every header byte after the record count at 32..35 must be zero.
  for (size_t i = 36; i < pest_file::kHeaderSize; ++i) ASSERT_EQ(image_[i], 0) << i;
  EXPECT_EQ(image_.size(), pest_file::kHeaderSize + block_.size());
  // Recomputes the check value from the raw stored body with the literal mask, independently of
  // CheckValue.
  EXPECT_EQ(r.U32At(pest_file::kCheckOffset),
            Crc32(image_.data() + 512, image_.size() - 512) ^ 0x71B9E2D4u);
}

// Pins the scrambling keys and the mask: every writer of these files in the
// suite must produce the same bytes.
TEST(PestFileConstantsTest, ScrambleKnownBytesAndInverse) {
  std::vector<uint8_t> bytes = {0x00, 0x00, 0x00, 0xFF};
  pest_file::Scramble(bytes.data(), bytes.size());
  // 0^A7 = A7; (0^3D)+A7 = E4; (0^3D)+E4 = 21; (FF^3D)+21 = E3
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA7, 0xE4, 0x21, 0xE3}));
  pest_file::Descramble(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xFF}));

  std::vector<uint8_t> all(600);
  // A 600-byte run of varied bytes checks the inverse well beyond the four-byte example.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  std::vector<uint8_t> copy = all;
  pest_file::Scramble(copy.data(), copy.size());
  EXPECT_NE(copy, all);
  pest_file::Descramble(copy.data(), copy.size());
  EXPECT_EQ(copy, all);
  // A zero length must return before touching body[0], which is why null can be passed.
  pest_file::Scramble(nullptr, 0);
  pest_file::Descramble(nullptr, 0);

  // 0xCBF43926 is the standard CRC-32 check value of the nine ASCII digits, so CheckValue must be
  // plain CRC-32 with the mask XORed on.
  EXPECT_EQ(pest_file::CheckValue(reinterpret_cast<const uint8_t*>("123456789"), 9),
            0xCBF43926u ^ 0x71B9E2D4u);
}

TEST_F(PestFileTest, VersionOneTickLater) {
  std::vector<uint8_t> later = image_;
  // Any marker other than kVersionMarker is rejected; no later value is accepted.
  SetVersion(&later, pest_file::kVersionMarker + 1);
  Decoded out;
  EXPECT_EQ(DecodeImage(later.data(), later.size(), CheckOrder::kLoader, &out), kDatIncompatible);
  EXPECT_EQ(DecodeImage(later.data(), later.size(), CheckOrder::kVerify, &out), kDatIncompatible);
  EXPECT_TRUE(out.data.empty());

  // With a damaged body as well, the loader still stops at the marker while
  // the verifier stops at the check value.
  later[pest_file::kHeaderSize + 3] ^= 0x40;
  EXPECT_EQ(DecodeImage(later.data(), later.size(), CheckOrder::kLoader, &out), kDatIncompatible);
  EXPECT_EQ(DecodeImage(later.data(), later.size(), CheckOrder::kVerify, &out), kDatCorrupt);
}

TEST_F(PestFileTest, AnyChangedBodyByteIsCorrupt) {
  for (size_t i = pest_file::kHeaderSize; i < image_.size(); ++i) {
    for (uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
      std::vector<uint8_t> damaged = image_;
      // Adding 1 or 0x80 always changes the byte, and CRC-32 detects every single-byte change, so
      // each position must give kDatCorrupt without resealing.
      damaged[i] = static_cast<uint8_t>(damaged[i] + delta);
      for (CheckOrder order : kBothOrders) {
        Decoded out;
        ASSERT_EQ(DecodeImage(damaged.data(), damaged.size(), order, &out), kDatCorrupt)
            << "byte " << i << " " << OrderName(order);
      }
    }
  }
}

TEST_F(PestFileTest, WrongMagicComesFirst) {
  for (size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> damaged = image_;
    // Lowercase 'p' differs from each of the four uppercase magic bytes, so every position breaks
    // the magic.
    damaged[i] = 'p';
    SetVersion(&damaged, 0);  // would be 4 in the loader, but magic is tested first
    for (CheckOrder order : kBothOrders) {
      Decoded out;
      EXPECT_EQ(DecodeImage(damaged.data(), damaged.size(), order, &out), kDatWrongMagic)
          << "byte " << i << " " << OrderName(order);
    }
  }
}

// Every prefix shorter than a header plus a block header, with the right and
// with a wrong version marker.
TEST_F(PestFileTest, ShortFilesOfEveryLength) {
  std::vector<uint8_t> wrong_version = image_;
  SetVersion(&wrong_version, 1);
  for (size_t size = 0; size < pest_file::kMinFileSize; ++size) {
    // Four bytes hold the magic; 28 bytes hold the whole marker at 20..27.
    const bool has_magic = size >= 4;
    const bool has_version = size >= 28;
    Decoded out;
    // With the right marker the loader's early test passes, so in a short file only the magic test
    // or a size test can fail.
    const int32_t magic_or_corrupt = has_magic ? kDatCorrupt : kDatWrongMagic;
    EXPECT_EQ(DecodeExact(image_, size, CheckOrder::kLoader, &out), magic_or_corrupt) << size;
    EXPECT_EQ(DecodeExact(image_, size, CheckOrder::kVerify, &out), magic_or_corrupt) << size;
    // With a wrong marker the loader tests the magic first, then gives 3 if the marker is cut off,
    // otherwise 4 before the size test; for example, size 27 gives 3 and size 28 gives 4.
    EXPECT_EQ(DecodeExact(wrong_version, size, CheckOrder::kLoader, &out),
              !has_magic ? kDatWrongMagic : has_version ? kDatIncompatible : kDatCorrupt)
        << size;
    // The verifier's late marker test is never reached in a file this short, so the wrong marker
    // changes nothing.
    EXPECT_EQ(DecodeExact(wrong_version, size, CheckOrder::kVerify, &out), magic_or_corrupt) << size;
  }
}

// Damage that the check value cannot see: a body rebuilt around a bad block.
TEST_F(PestFileTest, BadBlocksAreCorrupt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  std::vector<uint8_t> bad_checksum = block_;
  // Flips one bit of the block's own checksum field, leaving the rest of the stream as encoded.
  bad_checksum[zq::kChecksumOffset] ^= 1;
  std::vector<uint8_t> not_zq = block_;
  not_zq[1] = 'X';
  const std::vector<uint8_t> empty_data = zq::Encode(nullptr, 0);
  std::vector<uint8_t> cut = block_;
  cut.resize(cut.size() - 4);
  std::vector<uint8_t> larger_size = block_;
  // The block's claimed decoded size no longer matches what its stream yields.
  larger_size[zq::kSizeOffset] = static_cast<uint8_t>(larger_size[zq::kSizeOffset] + 1);
  const Case cases[] = {
      {"checksum mismatch", bad_checksum},
      {"no ZQ signature", not_zq},
      {"decoded size 0", empty_data},
      {"stream cut short", cut},
      {"decoded size one larger than the stream", larger_size},
      {"ten zero bytes", std::vector<uint8_t>(10, 0)},
  };
  for (const Case& c : cases) {
    // BuildImage computes a fresh check value around each bad block, so the damage gets past the
    // check and reaches the ZQ decoder.
    const std::vector<uint8_t> image = pest_file::BuildImage(c.block, 6, pest_file::kKindSignatures);
    for (CheckOrder order : kBothOrders) {
      Decoded out;
      EXPECT_EQ(DecodeImage(image.data(), image.size(), order, &out), kDatCorrupt)
          << c.what << " " << OrderName(order);
      EXPECT_TRUE(out.data.empty());
    }
  }
}

TEST_F(PestFileTest, DecodedSizeAboveLimitIsOutOfMemory) {
  Decoded out;
  // A limit one below the real decoded size is refused, and a limit equal to it is accepted, so
  // the bound is inclusive.
  EXPECT_EQ(DecodeImage(image_.data(), image_.size(), CheckOrder::kLoader, &out, records_.size() - 1),
            kDatOutOfMemory);
  EXPECT_EQ(DecodeImage(image_.data(), image_.size(), CheckOrder::kVerify, &out, records_.size()), kDatOk);
}

TEST_F(PestFileTest, FailureLeavesOutputEmpty) {
  Decoded out;
  ASSERT_EQ(DecodeImage(image_.data(), image_.size(), CheckOrder::kLoader, &out), kDatOk);
  std::vector<uint8_t> damaged = image_;
  // The last body byte changes, so the check value fails after the first call has already filled
  // out.
  damaged.back() ^= 1;
  EXPECT_EQ(DecodeImage(damaged.data(), damaged.size(), CheckOrder::kLoader, &out), kDatCorrupt);
  // Both fields are reset even though out held a decoded block from the first call.
  EXPECT_TRUE(out.data.empty());
  EXPECT_EQ(out.record_count, 0);
}

TEST(DatCodeMeaningTest, NamesEveryCode) {
  EXPECT_STREQ(DatCodeMeaning(kDatOk), "ok");
  EXPECT_STREQ(DatCodeMeaning(kDatCannotOpen), "file cannot be opened");
  EXPECT_STREQ(DatCodeMeaning(kDatCorrupt), "corrupt");
  EXPECT_STREQ(DatCodeMeaning(kDatIncompatible), "not compatible");
  EXPECT_STREQ(DatCodeMeaning(kDatOutOfMemory), "out of memory");
  EXPECT_STREQ(DatCodeMeaning(kDatWrongMagic), "wrong magic");
  // 7 is beyond every DatCode, so it reaches the default case.
  EXPECT_STREQ(DatCodeMeaning(7), "unknown code");
}

}  // namespace
}  // namespace qx
