// Damages a valid data file on purpose, everywhere, and checks that decoding
// either yields the original records or a failure code: never a crash, an
// out-of-bounds read (this test runs under AddressSanitizer too) or records
// that differ from what was written.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/zq/zq_encoder.h"

namespace qx {
namespace {

using pest_file::CheckOrder;
using pest_file::Decoded;

constexpr size_t kLimit = 1u << 20;  // larger decoded sizes count as 5
constexpr int kRecords = 40;

class CorruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kRecords; ++i) {
      SignatureRecord r;
      r.pest_id = i + 1;
      r.pvt = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
      r.image_crc = i % 3 == 0 ? 0 : 0xABCD0000u + static_cast<uint32_t>(i);
      r.file_size = 1000u * static_cast<uint32_t>(i + 1);
      r.opaque.assign(static_cast<size_t>(i % 4), static_cast<uint8_t>(i));
      r.name = (i % 2 ? "Trojan.Sample." : "Keylogger.Sample.") + std::to_string(i * 7919) +
               std::string(static_cast<size_t>(i % 9), 'x');
      AppendSignatureRecord(r, &records_);
    }
    image_ = pest_file::BuildImage(zq::Encode(records_.data(), records_.size()), kRecords,
                                   pest_file::kKindSignatures);
  }

  // Runs both orders over exactly these bytes and checks the outcome.
  // Returns the loader's code.
  int32_t Check(const std::vector<uint8_t>& file, const std::string& what) {
    int32_t loader_code = -1;
    for (CheckOrder order : {CheckOrder::kLoader, CheckOrder::kVerify}) {
      Decoded out;
      const int32_t code = pest_file::DecodeImage(file.empty() ? nullptr : file.data(), file.size(),
                                                  order, &out, kLimit);
      if (order == CheckOrder::kLoader) loader_code = code;
      EXPECT_TRUE(code == kDatOk || code == kDatCorrupt || code == kDatIncompatible ||
                  code == kDatOutOfMemory || code == kDatWrongMagic)
          << what << ": code " << code;
      if (code == kDatOk) {
        EXPECT_EQ(out.data, records_) << what;
        WalkRecords(out);
      } else {
        EXPECT_TRUE(out.data.empty()) << what;
      }
    }
    return loader_code;
  }

  // The cursors must stay inside whatever count the damage left behind.
  static void WalkRecords(const Decoded& out) {
    SignatureCursor signatures(out.data.data(), out.data.size(), out.record_count);
    SignatureView s;
    while (signatures.Next(&s)) {
    }
    PestInfoCursor infos(out.data.data(), out.data.size(), out.record_count);
    PestInfoView p;
    while (infos.Next(&p)) {
    }
  }

  static void Reseal(std::vector<uint8_t>* file) {
    ByteWriter w(file);
    w.PatchU32(pest_file::kCheckOffset,
               pest_file::CheckValue(file->data() + pest_file::kHeaderSize,
                                     file->size() - pest_file::kHeaderSize));
  }

  std::vector<uint8_t> records_;
  std::vector<uint8_t> image_;
};

TEST_F(CorruptionTest, TruncatedAtEveryLength) {
  for (size_t size = 0; size < image_.size(); ++size) {
    std::vector<uint8_t> cut(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(size));
    const int32_t code = Check(cut, "truncated to " + std::to_string(size));
    EXPECT_NE(code, kDatOk) << size;
    // Resealed, the cut reaches the decoder, which must notice the stream
    // ending early.
    if (size >= pest_file::kMinFileSize) {
      Reseal(&cut);
      EXPECT_NE(Check(cut, "truncated and resealed to " + std::to_string(size)), kDatOk) << size;
    }
  }
}

// A flipped bit in the header is caught exactly where the header is read;
// the bytes the readers skip may hold anything.
TEST_F(CorruptionTest, FlippedHeaderBits) {
  for (size_t i = 0; i < pest_file::kHeaderSize; ++i) {
    for (int bit : {0, 3, 7}) {
      std::vector<uint8_t> file = image_;
      file[i] ^= static_cast<uint8_t>(1u << bit);
      int32_t expected = kDatOk;
      if (i < 4) {
        expected = kDatWrongMagic;
      } else if (i < 8) {
        expected = kDatCorrupt;
      } else if (i >= 20 && i < 28) {
        expected = kDatIncompatible;
      }
      ASSERT_EQ(Check(file, "header byte " + std::to_string(i)), expected) << i << " bit " << bit;
    }
  }
}

TEST_F(CorruptionTest, FlippedBodyBits) {
  for (size_t i = pest_file::kHeaderSize; i < image_.size(); ++i) {
    for (int bit : {0, 1, 4, 7}) {
      std::vector<uint8_t> file = image_;
      file[i] ^= static_cast<uint8_t>(1u << bit);
      const std::string what = "body byte " + std::to_string(i) + " bit " + std::to_string(bit);
      EXPECT_EQ(Check(file, what), kDatCorrupt) << what;
      // Past the check value, the damage must be caught by the block checks
      // or leave the decoded data as it was (a bit in the last word's unused
      // low bits changes nothing).
      Reseal(&file);
      Check(file, what + " resealed");
    }
  }
}

}  // namespace
}  // namespace qx
