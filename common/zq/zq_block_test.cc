// Decoder tests on hand-made streams. The streams are written by a small
// writer of this file, independent of the encoder, so that a fault shared by
// the encoder and the decoder cannot hide here.
#include "common/zq/zq_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/zq/zq_format.h"
#include "common/zq/zq_test_data.h"

namespace qx::zq {
namespace {

// Builds a block bit by bit: tokens by name, and raw bits for broken ones.
class StreamBuilder {
 public:
  StreamBuilder& Bits(uint64_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  StreamBuilder& Gamma(uint64_t value) {  // value >= 2; may exceed 32 bits
    int top = 63;
    while (((value >> top) & 1) == 0) --top;
    for (int i = top - 1; i >= 0; --i) Bits((value >> i) & 1, 1).Bits(i > 0 ? 1 : 0, 1);
    return *this;
  }
  StreamBuilder& Mode8() { return Bits(0b001, 3).Bits(0, 4).Bits(0, 1).Bits(1, 1); }
  StreamBuilder& Mode7(uint8_t base) { return Bits(0b001, 3).Bits(0, 4).Bits(0, 1).Bits(0, 1).Bits(base, 8); }
  StreamBuilder& Literal(uint32_t value, unsigned width = 8) { return Bits(1, 1).Bits(value, width); }
  StreamBuilder& Text(const std::string& s) {  // 8-bit literals
    for (char c : s) Literal(static_cast<uint8_t>(c));
    return *this;
  }
  StreamBuilder& LongMatch(uint64_t g, uint32_t low, unsigned width, uint64_t length_gamma) {
    Bits(0b01, 2).Gamma(g);
    if (width != 0) Bits(low, width);
    return Gamma(length_gamma);
  }
  StreamBuilder& Repeat(uint64_t length) { return Bits(0b01, 2).Gamma(2).Gamma(length); }
  StreamBuilder& ShortCode(uint32_t v) { return Bits(0b001, 3).Bits(v, 4); }
  StreamBuilder& ShortMatch(uint32_t offset, uint32_t n) { return Bits(0b000, 3).Bits(offset, 7).Bits(n, 2); }
  StreamBuilder& Width(uint32_t n, uint32_t width) { return ShortMatch(0, n).Bits(width, n + 3); }
  StreamBuilder& Raw(const std::vector<uint8_t>& bytes) {  // whole 256-byte blocks
    ShortCode(0).Bits(1, 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
      Bits(bytes[i], 8);
      if (i % 256 == 255) Bits(i + 1 < bytes.size() ? 1 : 0, 1);
    }
    return *this;
  }
  StreamBuilder& End() { return ShortMatch(0, 0); }

  // Header plus the bits packed into 32-bit little-endian words, the last
  // one filled with zeros.
  std::vector<uint8_t> Block(uint32_t size, uint32_t checksum = 0) const {
    std::vector<uint8_t> block = {'Z', 'Q'};
    for (uint32_t v : {size, checksum}) {
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    for (size_t w = 0; w < bits_.size(); w += 32) {
      uint32_t word = 0;
      for (size_t i = 0; i < 32; ++i) word = (word << 1) | (w + i < bits_.size() && bits_[w + i] ? 1 : 0);
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return block;
  }

  size_t bit_count() const { return bits_.size(); }

 private:
  std::vector<bool> bits_;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Pattern bytes that no short run of tokens would produce by accident.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Appends length bytes, each the byte distance positions before it, one
// after another (as a match copies).
void AppendCopy(std::vector<uint8_t>* v, size_t distance, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = (*v)[v->size() - distance];
    v->push_back(byte);
  }
}

// Decodes into an area with guard bytes after D; fails the test if the
// decoder touches them. Returns the decoded bytes on success, and sets
// *result to Decode()'s value.
std::vector<uint8_t> DecodeGuarded(const std::vector<uint8_t>& block, uint32_t* result) {
  const uint32_t size = DecodedSize(block.data(), block.size());
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> out(size + kGuard, 0xA5);
  *result = Decode(block.data(), block.size(), out.data(), size);
  for (size_t i = size; i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xA5) << "byte " << i - size << " past D was written";
  }
  out.resize(size);
  return out;
}

// Expects the block to decode to exactly `expected`.
void ExpectDecodes(const std::vector<uint8_t>& block, const std::vector<uint8_t>& expected) {
  uint32_t result = 0;
  const std::vector<uint8_t> out = DecodeGuarded(block, &result);
  ASSERT_EQ(result, expected.size());
  EXPECT_EQ(out, expected);
}

TEST(ZqDecodedSize, ReadsTheHeaderOrReportsZero) {
  const std::vector<uint8_t> good = StreamBuilder().End().Block(0x01020304);
  EXPECT_EQ(DecodedSize(good.data(), good.size()), 0x01020304u);
  EXPECT_EQ(DecodedSize(good.data(), kHeaderSize), 0x01020304u);  // the header alone is enough
  EXPECT_EQ(DecodedSize(good.data(), kHeaderSize - 1), 0u);
  EXPECT_EQ(DecodedSize(nullptr, 100), 0u);
  std::vector<uint8_t> bad = good;
  bad[1] = 'R';
  EXPECT_EQ(DecodedSize(bad.data(), bad.size()), 0u);
}

TEST(ZqDecode, EndTokenOnlyIsAnEmptyBlockAndReportsZero) {
  const std::vector<uint8_t> block = StreamBuilder().End().Block(0);
  uint8_t out[4] = {};
  EXPECT_EQ(Decode(block.data(), block.size(), out, sizeof(out)), 0u);
}

TEST(ZqDecode, LongMatchAtDistanceOneRepeatsThePreviousByte) {
  // Distance 1 = ((3 - 3) << 8) | 1; length 10 = gamma 6 + 4.
  const auto block = StreamBuilder().Mode8().Text("A").LongMatch(3, 1, 8, 6).End().Block(11);
  ExpectDecodes(block, Bytes("AAAAAAAAAAA"));
}

TEST(ZqDecode, RepeatUsesTheShortMatchDistanceNotTheOneByteCopy) {
  // "abc", short match distance 3 length 2 -> "abcab", one-byte copy from
  // distance 2 -> "abcaba", then a repeat of length 3 at distance 3.
  const auto block =
      StreamBuilder().Mode8().Text("abc").ShortMatch(3, 0).ShortCode(3).Repeat(3).End().Block(9);
  ExpectDecodes(block, Bytes("abcabaaba"));  // distance 2 would give "abcababab"
}

TEST(ZqDecode, RepeatUsesTheLastLongMatchDistance) {
  // "abcde", a long match at distance 5 of length 6 (gamma 2 + 4), a zero
  // byte, then a repeat of length 2 at distance 5.
  const auto block =
      StreamBuilder().Mode8().Text("abcde").LongMatch(3, 5, 8, 2).ShortCode(1).Repeat(2).End().Block(14);
  ExpectDecodes(block, Bytes(std::string("abcdeabcdea") + '\0' + "cd"));
}

TEST(ZqDecode, RepeatBeforeAnyMatchUsesDistanceOne) {
  const auto block = StreamBuilder().Mode8().Text("xy").Repeat(3).End().Block(5);
  ExpectDecodes(block, Bytes("xyyyy"));
}

TEST(ZqDecode, RawBlocksThenNormalTokens) {
  const std::vector<uint8_t> raw = Pattern(512);
  // The raw bytes ignore the literal base set before them.
  const auto block = StreamBuilder().Mode7(0x80).Raw(raw).Literal(0x01, 7).ShortMatch(2, 1).End().Block(516);
  std::vector<uint8_t> expected = raw;
  for (uint8_t b : {uint8_t{0x81}, raw[511], uint8_t{0x81}, raw[511]}) expected.push_back(b);
  ExpectDecodes(block, expected);
}

TEST(ZqDecode, SevenBitLiteralsAddTheBaseModulo256) {
  StreamBuilder high;
  StreamBuilder wrap;
  high.Mode7(0x80);
  wrap.Mode7(0xF0);
  std::vector<uint8_t> expected_high;
  std::vector<uint8_t> expected_wrap;
  for (uint32_t v = 0; v < 128; ++v) {
    high.Literal(v, 7);
    wrap.Literal(v, 7);
    expected_high.push_back(static_cast<uint8_t>(0x80 + v));
    expected_wrap.push_back(static_cast<uint8_t>(0xF0 + v));
  }
  ExpectDecodes(high.End().Block(128), expected_high);
  ExpectDecodes(wrap.End().Block(128), expected_wrap);
}

TEST(ZqDecode, LiteralModeCanChangeMidStream) {
  const auto block =
      StreamBuilder().Mode7(0x40).Literal(1, 7).Mode8().Literal(0xFE).Mode7(0).Literal(0x7F, 7).End().Block(
          3);
  ExpectDecodes(block, {0x41, 0xFE, 0x7F});
}

TEST(ZqDecode, ShortCodesWriteZerosAndCopyOneByte) {
  // v = 15 copies from distance 14.
  const std::string text = "0123456789abcd";
  const auto block =
      StreamBuilder().Mode8().Text(text).ShortCode(15).ShortCode(1).ShortCode(2).End().Block(17);
  ExpectDecodes(block, Bytes(text + "0" + std::string(1, '\0') + std::string(1, '\0')));
}

TEST(ZqDecode, ShortMatchesCopyTwoToFiveBytesAndMayOverlap) {
  const auto block =
      StreamBuilder().Mode8().Text("ab").ShortMatch(2, 3).ShortMatch(1, 0).ShortMatch(7, 1).End().Block(12);
  ExpectDecodes(block, Bytes("abababaaaaba"));
}

TEST(ZqDecode, OffsetWidthCommandChangesHowDistancesAreRead) {
  // Width 4 (4-bit number): distance 37 = ((5 - 3) << 4) | 5; length 6.
  const std::vector<uint8_t> prefix = Pattern(40);
  StreamBuilder b;
  b.Mode8();
  for (uint8_t c : prefix) b.Literal(c);
  const auto block = b.Width(1, 4).LongMatch(5, 5, 4, 2).End().Block(46);
  std::vector<uint8_t> expected = prefix;
  AppendCopy(&expected, 37, 6);
  ExpectDecodes(block, expected);

  // Width 20 (6-bit number), then 13 (5-bit): distance 38 = (3 - 3) << w | 38.
  StreamBuilder c;
  c.Mode8();
  for (uint8_t x : prefix) c.Literal(x);
  const auto block2 =
      c.Width(3, 20).LongMatch(3, 38, 20, 2).Width(2, 13).LongMatch(3, 38, 13, 2).End().Block(52);
  expected = prefix;
  AppendCopy(&expected, 38, 12);
  ExpectDecodes(block2, expected);
}

TEST(ZqDecode, LengthAdjustmentDependsOnTheDistance) {
  struct Case {
    uint32_t distance;
    uint32_t extra;  // bytes beyond the coded length 2
  };
  const Case cases[] = {{1, 4},     {127, 4},   {128, 0},   {638, 0},   {639, 1},
                        {14334, 1}, {14335, 2}, {65535, 2}, {65536, 3}, {70000, 3}};
  const std::vector<uint8_t> prefix = Pattern(70144);  // 274 raw blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    std::vector<uint8_t> expected = prefix;
    AppendCopy(&expected, c.distance, 2 + c.extra);
    const uint32_t g = (c.distance >> 8) + 3;
    const auto block = StreamBuilder()
                           .Raw(prefix)
                           .LongMatch(g, c.distance & 0xFF, 8, 2)
                           .End()
                           .Block(static_cast<uint32_t>(expected.size()));
    ExpectDecodes(block, expected);
  }
}

TEST(ZqDecode, RepeatIgnoresTheOffsetWidthAndGetsNoAdjustment) {
  // Width 0 is invalid only for explicit distances.
  const auto block = StreamBuilder().Mode8().Text("q").Width(1, 0).Repeat(2).End().Block(3);
  ExpectDecodes(block, Bytes("qqq"));
}

TEST(ZqDecode, TrailingBytesAfterTheLastWordAreIgnored) {
  std::vector<uint8_t> block = StreamBuilder().Mode8().Text("hi").End().Block(2);
  for (int extra = 0; extra < 4; ++extra) {
    ExpectDecodes(block, Bytes("hi"));
    block.push_back(0xFF);
  }
}

TEST(ZqDecode, EndTokenEndingExactlyOnAWordNeedsNoFurtherWord) {
  // 9 (mode) + 54 (six literals) + 21 (three zero codes) + 12 (end) = 96.
  StreamBuilder b;
  b.Mode8().Text("abcdef").ShortCode(1).ShortCode(1).ShortCode(1).End();
  ASSERT_EQ(b.bit_count(), 96u);
  const std::vector<uint8_t> block = b.Block(9);
  ASSERT_EQ(block.size(), kHeaderSize + 12);
  ExpectDecodes(block, Bytes(std::string("abcdef") + std::string(3, '\0')));
}

TEST(ZqDecode, ChecksumOfFiveBytesTakesWordsAtZeroAndOne) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  // w0 = 0x04030201: sum = w0 ^ (0x08060402 + 1) = 0x0C050602.
  // w1 = 0x05040302: sum = (0x0C050602 + w1) ^ (0x0A080604 + 1) = 0x1B010F01.
  EXPECT_EQ(BlockChecksum(data.data(), data.size()), 0x1B010F01u);
  EXPECT_EQ(BlockChecksum(data.data(), 4), 0x0C050602u);
  EXPECT_EQ(BlockChecksum(data.data(), 3), 0u);
  EXPECT_EQ(BlockChecksum(data.data(), 0), 0u);

  StreamBuilder b;
  b.Mode8();
  for (uint8_t x : data) b.Literal(x);
  b.End();
  ExpectDecodes(b.Block(5, 0x1B010F01u), data);
  uint32_t result = 1;
  DecodeGuarded(b.Block(5, 0x1B010F00u), &result);
  EXPECT_EQ(result, 0u);
}

TEST(ZqDecode, ChecksumOnShortBlocksIsZero) {
  // Below 4 bytes the sum stays 0, so any non-zero stored checksum fails.
  const auto good = StreamBuilder().Mode8().Text("ab").End();
  ExpectDecodes(good.Block(2, 0), Bytes("ab"));
  uint32_t result = 1;
  DecodeGuarded(good.Block(2, 1), &result);
  EXPECT_EQ(result, 0u);
}

// Each malformed stream next to a well-formed twin that differs only in the
// fault, so that a case cannot pass for some other reason.
struct MalformedCase {
  const char* name;
  std::function<std::vector<uint8_t>(bool broken)> block;
};

std::vector<uint8_t> Truncate(std::vector<uint8_t> block, size_t bytes) {
  block.resize(block.size() - bytes);
  return block;
}

const MalformedCase kMalformed[] = {
    {"literal before any literal mode",
     [](bool broken) {
       StreamBuilder b;
       if (!broken) b.Mode8();
       return b.Text("x").End().Block(1);
     }},
    {"offset width 0 for an explicit distance",
     [](bool broken) {
       const uint32_t width = broken ? 0 : 1;
       return StreamBuilder().Mode8().Text("ab").Width(1, width).LongMatch(3, 1, width, 2).End().Block(8);
     }},
    {"offset width above 31 for an explicit distance",
     [](bool broken) {
       const uint32_t width = broken ? 32 : 31;
       return StreamBuilder().Mode8().Text("ab").Width(3, width).LongMatch(3, 2, width, 2).End().Block(8);
     }},
    {"long match from before the start",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("abc").LongMatch(3, broken ? 4 : 3, 8, 2).End().Block(9);
     }},
    {"long match from distance 0",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("abc").LongMatch(3, broken ? 0 : 1, 8, 2).End().Block(9);
     }},
    {"short match from before the start",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("abc").ShortMatch(broken ? 4 : 3, 0).End().Block(5);
     }},
    {"one-byte copy from before the start",
     [](bool broken) { return StreamBuilder().Mode8().Text("ab").ShortCode(broken ? 4 : 3).End().Block(3); }},
    {"repeat of the initial distance 1 at the start",
     [](bool broken) {
       StreamBuilder b;
       b.Mode8();
       if (!broken) b.Text("a");
       return b.Repeat(2).End().Block(broken ? 2 : 3);
     }},
    {"literal past D",
     [](bool broken) { return StreamBuilder().Mode8().Text("abc").End().Block(broken ? 2 : 3); }},
    {"zero byte past D",
     [](bool broken) { return StreamBuilder().Mode8().Text("a").ShortCode(1).End().Block(broken ? 1 : 2); }},
    {"long match past D",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("a").LongMatch(3, 1, 8, 2).End().Block(broken ? 6 : 7);
     }},
    {"short match past D",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("a").ShortMatch(1, 3).End().Block(broken ? 5 : 6);
     }},
    {"raw block past D",
     [](bool broken) { return StreamBuilder().Raw(Pattern(256)).End().Block(broken ? 255 : 256); }},
    {"length gamma above 32 bits",
     [](bool broken) {
       return StreamBuilder().Mode8().Text("a").Repeat(broken ? (uint64_t{1} << 32) : 3).End().Block(4);
     }},
    {"distance gamma above 32 bits",
     [](bool broken) {
       return StreamBuilder()
           .Mode8()
           .Text("a")
           .LongMatch(broken ? (uint64_t{1} << 32) + 3 : 3, 1, 8, 2)
           .End()
           .Block(7);
     }},
    {"end token before D",
     [](bool broken) { return StreamBuilder().Mode8().Text("abc").End().Block(broken ? 4 : 3); }},
    {"end token only, D not 0",
     [](bool broken) {
       StreamBuilder b;
       if (!broken) b.ShortCode(1);
       return b.End().Block(1);
     }},
    {"stream without an end token",
     [](bool broken) {
       // 9 + 54 = 63 bits: the one padding bit cannot pass for an end token.
       StreamBuilder b;
       b.Mode8().Text("abcdef");
       if (!broken) b.End();
       return b.Block(6);
     }},
    {"stream cut after a whole word",
     [](bool broken) {
       StreamBuilder b;
       b.Mode8().Text("abcdefgh").End();  // 9 + 72 + 12 = 93 bits: 3 words
       return Truncate(b.Block(8), broken ? 4 : 0);
     }},
    {"last word cut short",
     [](bool broken) { return Truncate(StreamBuilder().Mode8().Text("ab").End().Block(2), broken ? 1 : 0); }},
    {"offset width command cut short",
     [](bool broken) {
       // 9 + 9 + 12 = 30 bits, then 6 bits of width: the first 2 fit.
       StreamBuilder b;
       b.Mode8().Text("a").ShortMatch(0, 3);
       if (!broken) b.Bits(8, 6).End();
       return b.Block(1);
     }},
    {"bad signature",
     [](bool broken) {
       std::vector<uint8_t> block = StreamBuilder().Mode8().Text("a").End().Block(1);
       if (broken) block[0] = 'z';
       return block;
     }},
    {"checksum mismatch",
     [](bool broken) {
       const uint32_t sum = BlockChecksum(reinterpret_cast<const uint8_t*>("abcd"), 4);
       return StreamBuilder().Mode8().Text("abcd").End().Block(4, broken ? sum ^ 0x100 : sum);
     }},
};

TEST(ZqDecode, MalformedStreamsReturnZeroAndTheirTwinsDecode) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    uint32_t result = 0;
    const std::vector<uint8_t> good = c.block(false);
    DecodeGuarded(good, &result);
    EXPECT_EQ(result, DecodedSize(good.data(), good.size()));
    EXPECT_NE(result, 0u);
    const std::vector<uint8_t> bad = c.block(true);
    result = 1;
    DecodeGuarded(bad, &result);
    EXPECT_EQ(result, 0u);
  }
}

// The decoder runs most of a stream in a loop without end checks, which
// leaves any token it does not take whole to the careful decoder. These
// streams put each fault after 200 literals and before 300 more, where that
// loop meets it, so that both decoders' handling of it is tested.
constexpr size_t kLead = 200;
constexpr size_t kTail = 300;

StreamBuilder& Literals(StreamBuilder& b, const std::vector<uint8_t>& bytes, std::vector<uint8_t>* expected) {
  for (uint8_t c : bytes) b.Literal(c);
  expected->insert(expected->end(), bytes.begin(), bytes.end());
  return b;
}

struct MidStreamCase {
  const char* name;
  // Appends the token under test to b and the bytes it writes in the
  // well-formed twin to expected.
  std::function<void(bool broken, StreamBuilder& b, std::vector<uint8_t>* expected)> token;
  bool ends_after_token = false;  // no literals after the token
  size_t broken_d_shortfall = 0;  // the broken block claims this many bytes fewer
  size_t broken_cut = 0;          // and loses this many bytes at its end
};

void NoToken(bool, StreamBuilder&, std::vector<uint8_t>*) {}

const MidStreamCase kMidStream[] = {
    {"long match from before the start",
     [](bool broken, StreamBuilder& b, std::vector<uint8_t>* expected) {
       b.LongMatch(3, broken ? kLead + 1 : kLead, 8, 2);  // distance 200 or 201
       AppendCopy(expected, kLead, 2 + LengthAdjustment(kLead));
     }},
    {"long match from distance 0",
     [](bool broken, StreamBuilder& b, std::vector<uint8_t>* expected) {
       b.LongMatch(3, broken ? 0 : 1, 8, 2);
       AppendCopy(expected, 1, 6);
     }},
    {"offset width above 31 for an explicit distance",
     [](bool broken, StreamBuilder& b, std::vector<uint8_t>* expected) {
       const uint32_t width = broken ? 32 : 31;
       b.Width(3, width).LongMatch(3, 100, width, 2);
       AppendCopy(expected, 100, 2 + LengthAdjustment(100));
     }},
    {"length gamma above 32 bits",
     [](bool broken, StreamBuilder& b, std::vector<uint8_t>* expected) {
       b.Repeat(broken ? (uint64_t{1} << 32) : 3);
       AppendCopy(expected, 1, 3);
     }},
    {"distance gamma above 32 bits",
     [](bool broken, StreamBuilder& b, std::vector<uint8_t>* expected) {
       b.LongMatch(broken ? (uint64_t{1} << 32) + 3 : 3, 1, 8, 2);
       AppendCopy(expected, 1, 6);
     }},
    {"long match past D, from far before it",
     [](bool, StreamBuilder& b, std::vector<uint8_t>* expected) {
       b.LongMatch(3, 7, 8, 496);  // 500 bytes
       AppendCopy(expected, 7, 500);
     },
     true, 1, 0},
    {"last word cut short after a long stream", NoToken, false, 0, 1},
};

TEST(ZqDecode, FaultsInsideALongStreamAreRejectedAsAtItsEdges) {
  for (const MidStreamCase& c : kMidStream) {
    SCOPED_TRACE(c.name);
    for (const bool broken : {false, true}) {
      StreamBuilder b;
      std::vector<uint8_t> expected;
      b.Mode8();
      Literals(b, Pattern(kLead), &expected);
      c.token(broken, b, &expected);
      if (!c.ends_after_token) Literals(b, Pattern(kTail), &expected);
      std::vector<uint8_t> block =
          b.End().Block(static_cast<uint32_t>(expected.size() - (broken ? c.broken_d_shortfall : 0)));
      block.resize(block.size() - (broken ? c.broken_cut : 0));
      uint32_t result = 1;
      const std::vector<uint8_t> out = DecodeGuarded(block, &result);
      if (broken) {
        EXPECT_EQ(result, 0u);
      } else {
        ASSERT_EQ(result, expected.size());
        EXPECT_EQ(out, expected);
      }
    }
  }
}

TEST(ZqDecode, CopiesOfEveryShapeInsideALongStream) {
  // Matches of every distance 1..40 and length 2..70, short matches and
  // one-byte codes of every kind, each between literals: the shapes that the
  // loop without end checks copies in 16- or 8-byte steps, in one step from
  // far enough back, or byte by byte when a match repeats its own bytes.
  StreamBuilder b;
  std::vector<uint8_t> expected;
  b.Mode8();
  Literals(b, Pattern(64), &expected);
  const std::vector<uint8_t> filler = Pattern(3);
  for (uint32_t distance = 1; distance <= 40; ++distance) {
    for (uint32_t length = 6; length <= 70; ++length) {
      b.LongMatch(3, distance, 8, length - LengthAdjustment(distance));
      AppendCopy(&expected, distance, length);
      Literals(b, filler, &expected);
    }
    b.Repeat(2);
    AppendCopy(&expected, distance, 2);
  }
  for (uint32_t offset = 1; offset <= kShortMatchMaxDistance; ++offset) {
    for (uint32_t n = 0; n < 4; ++n) {
      b.ShortMatch(offset, n);
      AppendCopy(&expected, offset, n + kShortMatchMinLength);
    }
    Literals(b, filler, &expected);
  }
  for (uint32_t code = 1; code < 16; ++code) {
    b.ShortCode(code);
    if (code == kShortCodeZero) {
      expected.push_back(0);
    } else {
      AppendCopy(&expected, code - 1, 1);
    }
  }
  Literals(b, Pattern(100), &expected);
  ExpectDecodes(b.End().Block(static_cast<uint32_t>(expected.size())), expected);
}

TEST(ZqDecode, RefusesAnOutputAreaSmallerThanD) {
  const auto block = StreamBuilder().Mode8().Text("abcd").End().Block(4);
  std::vector<uint8_t> out(4, 0xA5);
  EXPECT_EQ(Decode(block.data(), block.size(), out.data(), 3), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0xA5));  // nothing written
  EXPECT_EQ(Decode(block.data(), block.size(), nullptr, 4), 0u);
  EXPECT_EQ(Decode(block.data(), block.size(), out.data(), 4), 4u);
  EXPECT_EQ(Decode(block.data(), kHeaderSize - 1, out.data(), 4), 0u);
}

TEST(ZqDecode, LongOverlappingAndDistantCopiesStayInsideD) {
  // Copies of every distance 1..20 with lengths that end 0..16 bytes before
  // D, where the 16- and 8-byte copy steps would overrun if unchecked.
  for (uint32_t distance = 1; distance <= 20; ++distance) {
    for (uint32_t tail = 0; tail <= 16; ++tail) {
      SCOPED_TRACE(testing::Message() << "distance " << distance << " tail " << tail);
      const std::vector<uint8_t> prefix = Pattern(20);
      StreamBuilder b;
      b.Mode8();
      for (uint8_t c : prefix) b.Literal(c);
      b.LongMatch(3, distance, 8, 30);  // 34 bytes
      std::vector<uint8_t> expected = prefix;
      AppendCopy(&expected, distance, 34);
      for (uint32_t i = 0; i < tail; ++i) {
        b.ShortCode(1);
        expected.push_back(0);
      }
      ExpectDecodes(b.End().Block(static_cast<uint32_t>(expected.size())), expected);
    }
  }
}

TEST(ZqDecode, CopiesEndingNearDWhileTheInputGoesOnStayInsideD) {
  // A literal run and a long match ending 0..40 bytes before D, after a
  // long stream and with words after the end token, so that the input is
  // far from its end when the output reaches D: where wide copy steps and
  // the literal group's stores would pass D if the room were misjudged.
  const std::vector<uint8_t> lead = Pattern(300);
  for (const uint32_t run : {1u, 3u, 5u, 6u}) {
    for (const uint32_t distance : {1u, 7u, 20u, 40u}) {
      for (const uint32_t length : {6u, 9u, 17u, 25u, 31u, 33u, 40u}) {
        for (uint32_t tail = 0; tail <= 40; ++tail) {
          SCOPED_TRACE(testing::Message() << "run " << run << " distance " << distance << " length " << length
                                          << " tail " << tail);
          StreamBuilder b;
          b.Mode8();
          std::vector<uint8_t> expected;
          Literals(b, lead, &expected);
          Literals(b, std::vector<uint8_t>(lead.begin(), lead.begin() + run), &expected);
          b.LongMatch(3, distance, 8, length - LengthAdjustment(distance));
          AppendCopy(&expected, distance, length);
          for (uint32_t i = 0; i < tail; ++i) {
            b.ShortCode(kShortCodeZero);
            expected.push_back(0);
          }
          std::vector<uint8_t> block = b.End().Block(static_cast<uint32_t>(expected.size()));
          block.resize(block.size() + 256, 0xFF);
          ExpectDecodes(block, expected);
        }
      }
    }
  }
}

// --- against a plain decoder ------------------------------------------------
//
// A second decoder written straight from the token grammar, one bit at a
// time, with no look-ahead and no fast path: it is what Decode() must agree
// with on every block, well-formed or not.
class PlainDecoder {
 public:
  // Decode()'s result and, on success, the D bytes.
  static uint32_t Run(const std::vector<uint8_t>& block, std::vector<uint8_t>* out) {
    const uint32_t size = DecodedSize(block.data(), block.size());
    if (size == 0) return 0;
    PlainDecoder d(block);
    out->clear();
    if (!d.Stream(size, out)) return 0;
    const uint32_t checksum = d.Le32(kChecksumOffset);
    if (checksum != 0 && BlockChecksum(out->data(), out->size()) != checksum) return 0;
    return size;
  }

 private:
  explicit PlainDecoder(const std::vector<uint8_t>& block) : block_(block) {}

  uint32_t Le32(size_t at) const {
    return uint32_t{block_[at]} | uint32_t{block_[at + 1]} << 8 | uint32_t{block_[at + 2]} << 16 |
           uint32_t{block_[at + 3]} << 24;
  }
  bool Bit(uint32_t* bit) {
    const size_t word = kHeaderSize + position_ / 32 * 4;
    if (word + 4 > block_.size()) return false;
    *bit = (Le32(word) >> (31 - position_ % 32)) & 1;
    ++position_;
    return true;
  }
  bool Number(unsigned n, uint64_t* value) {
    *value = 0;
    uint32_t bit = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (!Bit(&bit)) return false;
      *value = *value << 1 | bit;
    }
    return true;
  }
  bool Gamma(uint64_t* value) {
    *value = 1;
    uint32_t more = 0;
    do {
      uint32_t bit = 0;
      if (!Bit(&bit) || !Bit(&more)) return false;
      *value = *value << 1 | bit;
      if (*value > 0xFFFFFFFFu) return false;
    } while (more != 0);
    return true;
  }
  static bool Copy(std::vector<uint8_t>* out, uint32_t size, uint64_t distance, uint64_t length) {
    if (distance == 0 || distance > out->size() || length > size - out->size()) return false;
    for (uint64_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - distance]);
    return true;
  }

  bool Stream(uint32_t size, std::vector<uint8_t>* out) {
    uint64_t literal_bits = 0;
    uint64_t base = 0;
    uint64_t width = kInitialOffsetWidth;
    uint64_t last = kInitialLastOffset;
    for (;;) {
      uint64_t kind = 0;
      uint64_t v = 0;
      if (!Number(1, &kind)) return false;
      if (kind == 1) {  // literal
        if (literal_bits == 0 || !Number(static_cast<unsigned>(literal_bits), &v) || out->size() == size) return false;
        out->push_back(static_cast<uint8_t>(v + base));
        continue;
      }
      if (!Number(1, &kind)) return false;
      if (kind == 1) {  // long match
        uint64_t g = 0;
        uint64_t length = 0;
        if (!Gamma(&g)) return false;
        uint64_t distance = last;
        if (g != kRepeatGamma) {
          if (width < kMinOffsetWidth || width > kMaxOffsetWidth || !Number(static_cast<unsigned>(width), &v)) {
            return false;
          }
          distance = (g - kDistanceGammaBias) << width | v;
          last = distance;
        }
        if (!Gamma(&length)) return false;
        if (g != kRepeatGamma) length += LengthAdjustment(distance);
        if (!Copy(out, size, distance, length)) return false;
        continue;
      }
      if (!Number(1, &kind)) return false;
      if (kind == 1) {  // short code
        if (!Number(4, &v)) return false;
        if (v == kShortCodeZero) {
          if (out->size() == size) return false;
          out->push_back(0);
        } else if (v != kShortCodeEscape) {
          if (!Copy(out, size, v - 1, 1)) return false;
        } else if (!Number(1, &v)) {
          return false;
        } else if (v == 1) {  // raw blocks
          do {
            for (uint32_t i = 0; i < kRawBlockSize; ++i) {
              if (!Number(8, &v) || out->size() == size) return false;
              out->push_back(static_cast<uint8_t>(v));
            }
            if (!Number(1, &v)) return false;
          } while (v == 1);
        } else {  // literal mode
          if (!Number(1, &v)) return false;
          literal_bits = kLiteralModeBits + v;
          base = 0;
          if (v == 0 && !Number(8, &base)) return false;
        }
        continue;
      }
      uint64_t offset = 0;
      uint64_t n = 0;
      if (!Number(kShortOffsetBits, &offset) || !Number(kShortCountBits, &n)) return false;
      if (offset != 0) {
        last = offset;
        if (!Copy(out, size, offset, n + kShortMatchMinLength)) return false;
      } else if (n != 0) {
        if (!Number(static_cast<unsigned>(n + kWidthCommandBias), &width)) return false;
      } else {
        return out->size() == size;
      }
    }
  }

  const std::vector<uint8_t>& block_;
  size_t position_ = 0;
};

// A long well-formed stream of random tokens of every kind, in random
// order: literal runs, sometimes rare and sometimes common, of any length in both literal modes, long matches
// with short and long gamma numbers under changing offset widths, repeats,
// short matches, one-byte codes and raw blocks. Sets *size to its D.
std::vector<uint8_t> RandomStream(std::mt19937* rng, uint32_t* size) {
  auto pick = [rng](uint32_t n) { return static_cast<uint32_t>((*rng)() % n); };
  StreamBuilder b;
  std::vector<uint8_t> out;
  uint32_t width = kInitialOffsetWidth;
  uint32_t last = kInitialLastOffset;
  bool seven = pick(4) == 0;
  uint32_t base = 0;
  if (seven) {
    base = pick(256);
    b.Mode7(static_cast<uint8_t>(base));
  } else {
    b.Mode8();
  }
  const size_t target = pick(4) == 0 ? 66000 + pick(10000) : 2000 + pick(20000);
  // The share of literal runs changes every few hundred tokens: the fast
  // loop takes literals one way where most tokens follow a match directly,
  // another way elsewhere, and switches as it goes.
  uint32_t literal_share = 40;
  for (uint32_t tokens = 0; out.size() < target; ++tokens) {
    if (tokens % 300 == 0) literal_share = 10 + pick(70);
    const uint32_t kind = pick(100 - 40 + literal_share) + 40 - literal_share;
    if (kind < 40 || out.size() < 40) {
      for (uint32_t run = 1 + (pick(3) == 0 ? pick(20) : pick(5)); run > 0; --run) {
        const uint32_t v = pick(seven ? 128 : 256);
        b.Literal(v, seven ? 7 : 8);
        out.push_back(static_cast<uint8_t>(v + base));
      }
    } else if (kind < 65) {  // long match with its own distance
      // Near and far, and often on either side of a length adjustment's
      // threshold.
      static constexpr uint32_t kEdges[] = {127, 128, 638, 639, 14334, 14335, 65535, 65536};
      const uint32_t edge = kEdges[pick(8)];
      const uint32_t far = pick(5) == 0;
      const uint32_t reach = std::min<uint32_t>(static_cast<uint32_t>(out.size()), far ? 1u << 20 : 200);
      const uint32_t distance = pick(3) == 0 && edge <= out.size() ? edge : 1 + pick(reach);
      const uint32_t adjustment = LengthAdjustment(distance);
      const uint32_t length = adjustment + 2 + (pick(8) == 0 ? pick(3000) : pick(40));
      b.LongMatch((distance >> width) + kDistanceGammaBias, distance & ((1u << width) - 1), width,
                  length - adjustment);
      AppendCopy(&out, distance, length);
      last = distance;
    } else if (kind < 80) {
      const uint32_t length = 2 + (pick(8) == 0 ? pick(3000) : pick(40));
      b.Repeat(length);
      AppendCopy(&out, last, length);
    } else if (kind < 88) {
      const uint32_t offset = 1 + pick(std::min<uint32_t>(static_cast<uint32_t>(out.size()), kShortMatchMaxDistance));
      const uint32_t n = pick(4);
      b.ShortMatch(offset, n);
      AppendCopy(&out, offset, n + kShortMatchMinLength);
      last = offset;
    } else if (kind < 96) {
      const uint32_t code = 1 + pick(15);
      b.ShortCode(code);
      if (code == kShortCodeZero) {
        out.push_back(0);
      } else {
        AppendCopy(&out, code - 1, 1);
      }
    } else if (kind < 98) {
      width = 1 + pick(kMaxOffsetWidth);
      b.Width(width < 16 ? 1 : 2, width);
    } else if (kind < 99) {
      const std::vector<uint8_t> raw = test_data::RandomBytes(kRawBlockSize * (1 + pick(2)), pick(1000));
      b.Raw(raw);
      out.insert(out.end(), raw.begin(), raw.end());
    } else {
      seven = pick(2) == 0;
      base = seven ? pick(256) : 0;
      if (seven) {
        b.Mode7(static_cast<uint8_t>(base));
      } else {
        b.Mode8();
      }
    }
  }
  // Often a long match up to 40 bytes before the end, where a copy in wide
  // steps would store past D.
  if (pick(2) == 0) {
    const uint32_t distance = 1 + pick(100);
    const uint32_t length = 17 + pick(50);
    b.LongMatch((distance >> width) + kDistanceGammaBias, distance & ((1u << width) - 1), width,
                length - LengthAdjustment(distance));
    AppendCopy(&out, distance, length);
    for (uint32_t tail = pick(41); tail > 0; --tail) {
      b.ShortCode(kShortCodeZero);
      out.push_back(0);
    }
  }
  *size = static_cast<uint32_t>(out.size());
  std::vector<uint8_t> block = b.End().Block(*size, BlockChecksum(out.data(), out.size()));
  // Often words after the end token (ignored), which keep the input far
  // from its end while the output reaches D.
  if (pick(2) == 0) block.resize(block.size() + 4 * (1 + pick(64)), static_cast<uint8_t>(pick(256)));
  return block;
}

TEST(ZqDecode, AgreesWithAPlainDecoderOnRandomStreamsAndTheirCorruptions) {
  std::mt19937 rng(2024);
  for (int stream = 0; stream < 30; ++stream) {
    uint32_t size = 0;
    const std::vector<uint8_t> block = RandomStream(&rng, &size);
    std::vector<uint8_t> plain;
    ASSERT_EQ(PlainDecoder::Run(block, &plain), size);
    uint32_t result = 0;
    ASSERT_EQ(DecodeGuarded(block, &result), plain);
    ASSERT_EQ(result, size);
    // Corruptions without the checksum, so that a corrupt stream that still
    // decodes is compared byte for byte: bits flipped anywhere, the input
    // cut short, D off by a little.
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> bad = block;
      for (size_t i = kChecksumOffset; i < kChecksumOffset + 4; ++i) bad[i] = 0;
      const uint32_t what = static_cast<uint32_t>(rng() % 4);
      if (what <= 1) {
        for (uint32_t flips = 1 + what * 2; flips > 0; --flips) {
          const size_t bit = kHeaderSize * 8 + rng() % ((bad.size() - kHeaderSize) * 8);
          bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
      } else if (what == 2) {
        bad.resize(kHeaderSize + rng() % (bad.size() - kHeaderSize));
      } else {
        const uint32_t d = size + static_cast<uint32_t>(rng() % 9) - 4;
        for (int i = 0; i < 4; ++i) bad[kSizeOffset + i] = static_cast<uint8_t>(d >> (8 * i));
      }
      SCOPED_TRACE(testing::Message() << "stream " << stream << " trial " << trial << " kind " << what);
      const uint32_t expected = PlainDecoder::Run(bad, &plain);
      const std::vector<uint8_t> out = DecodeGuarded(bad, &result);
      ASSERT_EQ(result, expected);
      if (expected != 0) {
        ASSERT_EQ(out, plain);
      }
    }
  }
}

}  // namespace
}  // namespace qx::zq
