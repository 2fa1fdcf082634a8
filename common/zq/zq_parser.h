// Splits the input into "ZQ" tokens for the encoder. The parsers price every
// choice in bits (zq_cost.h); the literal-mode and offset-width commands are
// placed afterwards by zq_schedule.h, so the parsers only need to know what
// a literal and a distance will cost at each position.
#pragma once

#include <cstdint>
#include <vector>

namespace qx::zq {

enum class TokenKind : uint8_t {
  kLiteral,     // one byte
  kZero,        // short code: one zero byte
  kByteCopy,    // short code: one byte from distance 1..14
  kShortMatch,  // 2..5 bytes from distance 1..127
  kLongMatch,   // explicit distance; length >= LengthAdjustment + 2
  kRepeat,      // the last offset again; length >= 2
  kRaw,         // kRawBlockSize bytes stored as they are
};

struct Token {
  TokenKind kind;
  uint32_t length;    // bytes written
  uint32_t distance;  // for the copies; 0 otherwise
};

struct ParseOptions {
  uint32_t search_depth = 32;  // candidates the match finder examines per position
  uint32_t nice_length = 64;
  bool optimal = true;  // price-based shortest path; otherwise greedy/lazy
  bool lazy = true;     // for the greedy parser: look one position ahead
};

// Per-position prices of the choices made after parsing. Empty vectors mean
// the starting state: 9-bit literals and offset width 8.
struct PriceHints {
  std::vector<uint8_t> literal_cost;  // bits of a literal token at each position
  std::vector<uint8_t> offset_width;  // offset width in force at each position
};

// Tokens that write exactly data[0, size), in order.
std::vector<Token> Parse(const uint8_t* data, uint32_t size, const ParseOptions& options,
                         const PriceHints& hints);

}  // namespace qx::zq
