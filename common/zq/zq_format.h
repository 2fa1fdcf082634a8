// Token grammar of the "ZQ" bit stream: the constants that the decoder and the
// encoder must agree on. The stream is a sequence of tokens; the leading bits
// pick the kind:
//
//   1    literal       literal-width-bit number v; writes (v + base) mod 256
//   01   long match    gamma g; g == 2: repeat the last offset, gamma length;
//                      g >= 3: offset-width-bit low, distance ((g-3) << width)
//                      | low, gamma length plus LengthAdjustment(distance)
//   001  short code    4-bit v: 1 zero byte; 2..15 one byte from distance v-1;
//                      0 then bit 1: raw blocks of 256 8-bit bytes, each
//                      followed by a bit (1 = another block); 0 then bit w:
//                      literal width 7 + w, base 0, or an 8-bit base if w = 0
//   000  short match   7-bit offset, 2-bit n; offset 1..127: n + 2 bytes from
//                      that distance; offset 0, n 0: end of stream; offset 0,
//                      n 1..3: an (n + 3)-bit number becomes the offset width
//
// A gamma number (>= 2) is written after its implicit leading 1 as pairs of
// (data bit, continue bit), the last pair's continue bit being 0.
#pragma once

#include <cstdint>

namespace qx::zq {

// Decoder state at the start of every stream.
constexpr uint32_t kInitialOffsetWidth = 8;
constexpr uint32_t kInitialLastOffset = 1;

// Widths that a long match with an explicit distance may use. The width
// command can store 0..63; 0 and anything above 31 make such a match invalid.
constexpr uint32_t kMinOffsetWidth = 1;
constexpr uint32_t kMaxOffsetWidth = 31;

constexpr uint32_t kLiteralModeBits = 7;  // or 8
constexpr uint32_t kRawBlockSize = 256;   // bytes per raw block
constexpr uint32_t kByteCopyMaxDistance = 14;
constexpr uint32_t kShortMatchMaxDistance = 127;
constexpr uint32_t kShortMatchMinLength = 2;
constexpr uint32_t kShortMatchMaxLength = 5;
constexpr uint32_t kMinGamma = 2;
constexpr uint32_t kRepeatGamma = 2;        // g that selects the last offset
constexpr uint32_t kDistanceGammaBias = 3;  // g = (distance >> width) + 3

// Short code values (4 bits after the 001 prefix).
constexpr uint32_t kShortCodeEscape = 0;
constexpr uint32_t kShortCodeZero = 1;
// Short match fields and the reserved offset 0.
constexpr uint32_t kShortOffsetBits = 7;
constexpr uint32_t kShortCountBits = 2;
constexpr uint32_t kWidthCommandBias = 3;  // n 1..3 -> an (n + 3)-bit width

// Added to the coded length of a long match with an explicit distance. The
// coded length is at least 2, so this is also the shortest such match - 2.
// Written as a sum of comparisons so that it compiles without branches.
constexpr uint32_t LengthAdjustment(uint64_t distance) {
  return 4 * static_cast<uint32_t>(distance <= 127) + static_cast<uint32_t>(distance > 638) +
         static_cast<uint32_t>(distance > 14334) + static_cast<uint32_t>(distance > 65535);
}

}  // namespace qx::zq
