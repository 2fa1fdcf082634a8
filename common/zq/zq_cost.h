// Sizes in bits of the "ZQ" tokens, the prices that the encoder's parser and
// schedulers minimise. They follow the token grammar in zq_format.h exactly.
#pragma once

#include <cstdint>

#include "common/zq/zq_format.h"

namespace qx::zq {

constexpr uint32_t kLiteral8Cost = 1 + 8;
constexpr uint32_t kLiteral7Cost = 1 + 7;
constexpr uint32_t kShortCodeCost = 3 + 4;  // zero byte or one-byte copy
constexpr uint32_t kShortMatchCost = 3 + 7 + 2;
constexpr uint32_t kEndCost = kShortMatchCost;
constexpr uint32_t kRawStartCost = 3 + 4 + 1;
constexpr uint32_t kRawBlockCost = 8 * kRawBlockSize + 1;  // bytes, then the "another?" bit
constexpr uint32_t kLiteralMode8Cost = 3 + 4 + 1 + 1;
constexpr uint32_t kLiteralMode7Cost = kLiteralMode8Cost + 8;

inline int FloorLog2(uint32_t v) {  // v != 0
#if defined(__GNUC__) || defined(__clang__)
  return 31 - __builtin_clz(v);
#else
  int r = 0;
  while (v >>= 1) ++r;
  return r;
#endif
}

// Bits of a gamma number (value >= 2).
inline uint32_t GammaCost(uint32_t value) { return 2 * static_cast<uint32_t>(FloorLog2(value)); }

// Bits of the offset-width command that sets width (0..63).
constexpr uint32_t OffsetWidthCommandCost(uint32_t width) {
  return kShortMatchCost + (width < 16 ? 4 : width < 32 ? 5 : 6);
}

// Bits of the distance part of a long match with an explicit distance: the
// gamma of (distance >> width) + 3 and the width low bits.
inline uint32_t DistanceCost(uint32_t distance, uint32_t width) {
  return GammaCost((distance >> width) + kDistanceGammaBias) + width;
}

// Bits of a long match with an explicit distance; the length must be at
// least LengthAdjustment(distance) + 2.
inline uint32_t LongMatchCost(uint32_t distance, uint32_t length, uint32_t width) {
  return 2 + DistanceCost(distance, width) + GammaCost(length - LengthAdjustment(distance));
}

// Not bits but decoding time: a copy from farther back than the recent
// output that stays in the processor's caches stalls the decoder on memory.
// The parsers price such a copy this many bits higher, which keeps the
// stream nearly as small and decodes it markedly faster.
constexpr uint32_t kFarDistance = uint32_t{1} << 18;
constexpr uint32_t kFarDistancePenalty = 12;
constexpr uint32_t FarPenalty(uint32_t distance) { return distance > kFarDistance ? kFarDistancePenalty : 0; }

// Bits of a match that repeats the last offset (length >= 2).
inline uint32_t RepeatMatchCost(uint32_t length) { return 2 + GammaCost(kRepeatGamma) + GammaCost(length); }

}  // namespace qx::zq
