// Encoder tests: every level must produce blocks that the decoder turns back
// into the input, and must use the token kinds that make the codec pay off
// on the data they are for.
#include "common/zq/zq_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/zq/zq_block.h"
#include "common/zq/zq_test_data.h"

namespace qx::zq {
namespace {

using namespace test_data;  // NOLINT: generators only

struct Sample {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  samples.push_back({"empty", {}});
  for (size_t n = 1; n <= 16; ++n) {
    samples.push_back({"random " + std::to_string(n), RandomBytes(n, static_cast<uint32_t>(n))});
    samples.push_back({"zeros " + std::to_string(n), std::vector<uint8_t>(n, 0)});
    samples.push_back({"text " + std::to_string(n), Text(n, static_cast<uint32_t>(n))});
  }
  samples.push_back({"zeros 100000", std::vector<uint8_t>(100000, 0)});
  samples.push_back({"one byte 70000", std::vector<uint8_t>(70000, 0xE7)});
  samples.push_back({"random 5000", RandomBytes(5000, 1)});
  samples.push_back({"random 70000", RandomBytes(70000, 2)});
  samples.push_back({"high half", RandomRange(20000, 3, 0x80, 128)});
  samples.push_back({"letters", RandomRange(20000, 4, 'a', 26)});
  samples.push_back({"text", Text(100000, 5)});
  samples.push_back({"records", RecordLike(2000, 6)});
  samples.push_back({"runs", Runs(100000, 7)});
  samples.push_back({"far copies", FarCopies(8)});
  std::vector<uint8_t> mixed = Text(30000, 9);
  for (const auto& part :
       {RandomBytes(3000, 10), RecordLike(300, 11), std::vector<uint8_t>(5000, 0), Text(30000, 9)}) {
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  samples.push_back({"mixed", mixed});
  return samples;
}

// Encodes, checks the header, decodes into an area with guard bytes after
// D, and compares. Returns the block size.
size_t ExpectRoundTrip(const std::vector<uint8_t>& data, const EncodeOptions& options) {
  const std::vector<uint8_t> block = Encode(data.data(), data.size(), options);
  EXPECT_GE(block.size(), kHeaderSize + 4);
  EXPECT_EQ((block.size() - kHeaderSize) % 4, 0u);
  EXPECT_EQ(DecodedSize(block.data(), block.size()), data.size());
  const uint32_t stored =
      uint32_t{block[6]} | uint32_t{block[7]} << 8 | uint32_t{block[8]} << 16 | uint32_t{block[9]} << 24;
  EXPECT_EQ(stored, options.checksum ? BlockChecksum(data.data(), data.size()) : 0u);

  constexpr size_t kGuard = 32;
  std::vector<uint8_t> out(data.size() + kGuard, 0x5A);
  const uint32_t result = Decode(block.data(), block.size(), out.data(), data.size());
  EXPECT_EQ(result, data.size());  // 0 for empty input, as for any D of 0
  for (size_t i = data.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0x5A) << "written past D";
  out.resize(data.size());
  EXPECT_TRUE(out == data) << "decoded bytes differ";
  return block.size();
}

TEST(ZqEncoder, EveryLevelRoundTripsEverySample) {
  const std::vector<Sample> samples = Samples();
  for (int level = 1; level <= 9; ++level) {
    for (const Sample& s : samples) {
      SCOPED_TRACE(::testing::Message() << "level " << level << ", " << s.name);
      ExpectRoundTrip(s.data, {true, level});
    }
  }
}

TEST(ZqEncoder, RoundTripsWithoutChecksum) {
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE(level);
    ExpectRoundTrip(RecordLike(500, 12), {false, level});
    ExpectRoundTrip({}, {false, level});
  }
}

TEST(ZqEncoder, RoundTripsSomeMegabytes) {
  std::vector<uint8_t> data = RecordLike(20000, 13);  // about 1.1 MB; 2 MB in all
  const std::vector<uint8_t> random = RandomBytes(300000, 14);
  const std::vector<uint8_t> text = Text(400000, 15);
  data.insert(data.end(), random.begin(), random.end());
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), 200000, 0);
  for (int level : {1, 9}) {
    SCOPED_TRACE(level);
    ExpectRoundTrip(data, {true, level});
  }
}

TEST(ZqEncoder, LevelsOutsideTheRangeAreClamped) {
  const std::vector<uint8_t> data = Text(3000, 16);
  EXPECT_EQ(Encode(data.data(), data.size(), {true, 0}), Encode(data.data(), data.size(), {true, 1}));
  EXPECT_EQ(Encode(data.data(), data.size(), {true, 42}), Encode(data.data(), data.size(), {true, 9}));
}

TEST(ZqEncoder, RefusesInputsBeyondThirtyTwoBits) {
  if constexpr (sizeof(size_t) > 4) {
    const uint8_t byte = 0;  // never read: the size is refused first
    EXPECT_TRUE(Encode(&byte, static_cast<size_t>(uint64_t{1} << 32)).empty());
  }
}

// Sizes that only hold when the encoder uses the token kind in question.
TEST(ZqEncoder, StoresIncompressibleDataInRawBlocks) {
  // Literals cost 9 bits a byte; raw blocks just over 8.
  const std::vector<uint8_t> data = RandomBytes(100000, 17);
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    EXPECT_LT(ExpectRoundTrip(data, {true, level}), data.size() + data.size() / 200 + 64);
  }
}

TEST(ZqEncoder, CodesBytesOfOneHalfRangeInSevenBits) {
  // Random bytes 0x80..0xFF: raw blocks or 8-bit literals cost 8 bits a byte
  // or more; 7-bit literals with base 0x80 cost 8 and short matches save.
  const std::vector<uint8_t> data = RandomRange(100000, 18, 0x80, 128);
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    EXPECT_LT(ExpectRoundTrip(data, {true, level}), data.size() * 99 / 100);
  }
}

TEST(ZqEncoder, CodesLongRunsInAFewBytes) {
  const std::vector<uint8_t> zeros(1000000, 0);
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    EXPECT_LT(ExpectRoundTrip(zeros, {true, level}), 200u);
  }
}

TEST(ZqEncoder, HigherLevelsCompressRecordsBetter) {
  const std::vector<uint8_t> data = RecordLike(5000, 19);
  const size_t fast = ExpectRoundTrip(data, {true, 1});
  const size_t best = ExpectRoundTrip(data, {true, 9});
  EXPECT_LT(best, fast);
  EXPECT_LT(best, data.size() * 45 / 100);
}

// Damage to a block is caught (decode reports 0) except in rare cases: the
// unused bits of the last word, or changes that the block checksum, a plain
// add/rotate/xor sum, cannot tell apart (a flipped literal bit that a later
// match copies can cancel out). Decoding damaged blocks never writes past D.
TEST(ZqEncoder, DamagedBlocksAreAlmostAlwaysRefused) {
  const std::vector<uint8_t> data = RecordLike(200, 20);
  const std::vector<uint8_t> block = Encode(data.data(), data.size());
  constexpr size_t kGuard = 16;
  size_t tries = 0;
  size_t accepted = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged = block;
      damaged[i] ^= flip;
      std::vector<uint8_t> out(data.size() + kGuard, 0x5A);
      ++tries;
      if (Decode(damaged.data(), damaged.size(), out.data(), data.size()) != 0) ++accepted;
      for (size_t j = data.size(); j < out.size(); ++j) ASSERT_EQ(out[j], 0x5A) << "byte " << i;
    }
  }
  EXPECT_LT(accepted, 12 + tries / 1000);
}

}  // namespace
}  // namespace qx::zq
