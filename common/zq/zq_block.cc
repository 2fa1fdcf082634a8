#include "common/zq/zq_block.h"

#include <cstring>
#include <utility>

#include "common/zq/zq_format.h"

// The bit reader's state must live in registers inside the decoding loop;
// that needs its methods inlined, which compilers do not always choose to.
#if defined(__GNUC__) || defined(__clang__)
#define QX_ZQ_INLINE inline __attribute__((always_inline))
#else
#define QX_ZQ_INLINE inline
#endif

namespace qx::zq {
namespace {

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline int CountLeadingZeros64(uint64_t x) {  // x != 0
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(x);
#else
  int n = 0;
  while ((x & (uint64_t{1} << 63)) == 0) {
    x <<= 1;
    ++n;
  }
  return n;
#endif
}

inline int CountLeadingZeros32(uint32_t x) {  // x != 0
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clz(x);
#else
  int n = 0;
  while ((x & 0x80000000u) == 0) {
    x <<= 1;
    ++n;
  }
  return n;
#endif
}

// Bits 31, 29, ..., 1 of x packed into bits 15..0, in order.
inline uint32_t OddBits(uint32_t x) {
  x = (x >> 1) & 0x55555555u;
  x = (x | (x >> 1)) & 0x33333333u;
  x = (x | (x >> 2)) & 0x0F0F0F0Fu;
  x = (x | (x >> 4)) & 0x00FF00FFu;
  return (x | (x >> 8)) & 0x0000FFFFu;
}

// Gamma numbers of up to 5 (data, continue) pairs - nearly every length and
// most distances - decode with one look-up of their first 10 bits: the pairs
// used (0 when the number is longer) and the data bits read.
constexpr int kGammaTableBits = 10;

struct GammaStep {
  uint8_t pairs = 0;
  uint8_t bits = 0;
};

struct GammaTable {
  GammaStep step[1 << kGammaTableBits];
  constexpr GammaTable() {
    for (int index = 0; index < (1 << kGammaTableBits); ++index) {
      uint8_t bits = 0;
      for (uint8_t pair = 1; pair <= kGammaTableBits / 2; ++pair) {
        const int shift = kGammaTableBits - 2 * pair;  // of the pair's continue bit
        bits = static_cast<uint8_t>((bits << 1) | ((index >> (shift + 1)) & 1));
        if (((index >> shift) & 1) == 0) {
          step[index].pairs = pair;
          step[index].bits = bits;
          break;
        }
      }
    }
  }
};

constexpr GammaTable kGammaTable;

// The same numbers as their value and the bits they take (bits 0 when the
// number has more than 5 pairs).
struct GammaField {
  uint8_t value = 0;
  uint8_t bits = 0;
};

struct GammaFields {
  GammaField field[1 << kGammaTableBits];
  constexpr GammaFields() {
    for (int index = 0; index < (1 << kGammaTableBits); ++index) {
      const GammaStep step = kGammaTable.step[index];
      if (step.pairs == 0) continue;
      field[index].value = static_cast<uint8_t>((1u << step.pairs) | step.bits);
      field[index].bits = static_cast<uint8_t>(2 * step.pairs);
    }
  }
};

constexpr GammaFields kGammaFields;

// LengthAdjustment by the distance's leading zeros: each power-of-two range
// holds at most one of the thresholds, so the adjustment is the range's
// base plus 1 above the range's threshold.
struct AdjustmentRange {
  uint64_t threshold;  // the adjustment is base + 1 above it
  uint32_t base;
};

struct AdjustmentTable {
  AdjustmentRange range[64];
  constexpr AdjustmentTable() : range() {
    for (int zeros = 0; zeros < 64; ++zeros) {
      const uint64_t low = uint64_t{1} << (63 - zeros);  // the range [low, 2 low)
      const uint64_t high = low + (low - 1);
      const uint32_t base = LengthAdjustment(low);
      uint64_t threshold = ~uint64_t{0};
      if (LengthAdjustment(high) != base) {
        uint64_t first = low;  // the first distance with base + 1
        while (LengthAdjustment(first) == base) ++first;
        threshold = first - 1;
      }
      range[zeros] = {threshold, base};
    }
  }
};

constexpr AdjustmentTable kAdjustment;

constexpr int LeadingZeros64(uint64_t x) {  // x != 0
  int n = 0;
  while ((x & (uint64_t{1} << 63)) == 0) {
    x <<= 1;
    ++n;
  }
  return n;
}

constexpr uint32_t TableLengthAdjustment(uint64_t distance, int leading_zeros) {
  return kAdjustment.range[leading_zeros].base +
         static_cast<uint32_t>(distance > kAdjustment.range[leading_zeros].threshold);
}

// The table agrees with LengthAdjustment on both sides of every threshold
// and at both ends of every power-of-two range.
constexpr bool AdjustmentTableAgrees() {
  constexpr uint64_t kEdges[] = {127, 638, 14334, 65535};
  for (const uint64_t edge : kEdges) {
    for (uint64_t d = edge - 1; d <= edge + 2; ++d) {
      if (TableLengthAdjustment(d, LeadingZeros64(d)) != LengthAdjustment(d)) return false;
    }
  }
  for (int shift = 0; shift < 64; ++shift) {
    const uint64_t low = uint64_t{1} << shift;
    const uint64_t high = low + (low - 1);
    if (TableLengthAdjustment(low, LeadingZeros64(low)) != LengthAdjustment(low)) return false;
    if (TableLengthAdjustment(high, LeadingZeros64(high)) != LengthAdjustment(high)) return false;
  }
  return true;
}
static_assert(AdjustmentTableAgrees(), "length adjustment table");

QX_ZQ_INLINE uint32_t FastLengthAdjustment(uint64_t distance) {
  return TableLengthAdjustment(distance, CountLeadingZeros64(distance | 1));
}


// Reads the bit stream: 32-bit little-endian words, each from its most
// significant bit down. The unread bits sit at the top of a 64-bit window,
// bits_ of them (0..63), with zeros below them.
//
// A word is loaded only when all 4 of its bytes are present, and a read that
// needs more bits than are loaded fails. Loading a whole word before its
// first bit is needed changes nothing visible: a stream still fails exactly
// when it needs a bit of a word that the input does not wholly hold.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : start_(data), next_(data), end_(data + size / 4 * 4) {}

  // Loads the next word when fewer than 32 bits are unread and a word is left.
  QX_ZQ_INLINE void Refill() {
    if (bits_ >= 32 || next_ == end_) return;
    window_ |= (uint64_t{LoadLe32(next_)} << 32) >> bits_;
    next_ += 4;
    bits_ += 32;
  }

  // True when at least n (<= 63) bits are loaded and unread.
  bool Has(unsigned n) const { return bits_ >= n; }

  // The next n loaded bits (1 <= n <= 32) as a number, first bit most
  // significant, without consuming them. Requires Has(n).
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
  void Skip(unsigned n) {
    window_ <<= n;
    bits_ -= n;
  }

  // Reads an n-bit number (1 <= n <= 32). False when the input runs out.
  QX_ZQ_INLINE bool Read(unsigned n, uint32_t* value) {
    if (!Has(n)) {
      Refill();
      if (!Has(n)) return false;
    }
    *value = Peek(n);
    Skip(n);
    return true;
  }

  // Skips `lead` bits (at most 2) and reads the gamma number after them.
  // False when the input runs out or the value would not fit in 32 bits.
  QX_ZQ_INLINE bool ReadGamma(unsigned lead, uint32_t* value) {
    // Short numbers from the table; up to 16 pairs from the next 32 bits,
    // where the first continue bit that is 0 ends the number; longer ones
    // bit by bit. Bits past the loaded ones read as 0, so a number cut short
    // by the end of the input fails the Has() check of its length.
    Refill();
    const uint64_t bits = window_ << lead;
    const GammaStep step = kGammaTable.step[bits >> (64 - kGammaTableBits)];
    if (step.pairs != 0 && Has(lead + 2 * step.pairs)) {
      *value = (uint32_t{1} << step.pairs) | step.bits;
      Skip(lead + 2 * step.pairs);
      return true;
    }
    const uint32_t next = static_cast<uint32_t>(bits >> 32);
    const uint32_t stops = ~next & 0x55555555u;
    if (stops != 0) {
      const unsigned pairs = static_cast<unsigned>(CountLeadingZeros32(stops) + 1) / 2;
      if (Has(lead + 2 * pairs)) {
        *value = (uint32_t{1} << pairs) | (OddBits(next) >> (16 - pairs));
        Skip(lead + 2 * pairs);
        return true;
      }
    }
    if (!Has(lead)) return false;
    Skip(lead);
    uint32_t v = 1;
    uint32_t pair;
    do {
      if (!Read(2, &pair) || (v >> 31) != 0) return false;
      v = (v << 1) | (pair >> 1);
    } while (pair & 1);
    *value = v;
    return true;
  }

  // Bits consumed since the start of the input.
  uint64_t Position() const { return uint64_t{static_cast<size_t>(next_ - start_)} * 8 - bits_; }

  // Continues at `position` (bits from the start of the input), which must
  // not lie inside a word that the input does not wholly hold.
  void SeekTo(uint64_t position) {
    next_ = start_ + position / 32 * 4;
    window_ = 0;
    bits_ = 0;
    Refill();
    Skip(static_cast<unsigned>(position % 32));
  }

  const uint8_t* start() const { return start_; }
  size_t whole_bytes() const { return static_cast<size_t>(end_ - start_); }

 private:
  const uint8_t* start_;
  const uint8_t* next_;
  const uint8_t* end_;  // of the last whole word
  uint64_t window_ = 0;
  unsigned bits_ = 0;
};

// Writes length bytes, each a copy of the byte distance positions before it,
// in increasing order (so a distance below the length repeats the last
// distance bytes). The caller has checked 1 <= distance <= op - start and
// length <= oend - op; nothing at or past oend is touched.
QX_ZQ_INLINE uint8_t* CopyMatch(uint8_t* op, const uint8_t* oend, size_t distance, size_t length) {
  const uint8_t* from = op - distance;
  uint8_t* const end = op + length;
  if (static_cast<size_t>(oend - end) >= 16) {
    // Whole 16- or 8-byte steps may run up to 15 bytes past the end of the
    // match, which the check keeps inside the output; a distance of at least
    // the step means every step reads bytes that are already final.
    if (distance >= 16) {
      do {
        std::memcpy(op, from, 16);
        op += 16;
        from += 16;
      } while (op < end);
      return end;
    }
    if (distance >= 8) {
      do {
        std::memcpy(op, from, 8);
        op += 8;
        from += 8;
      } while (op < end);
      return end;
    }
  }
  if (distance == 1) {
    std::memset(op, *from, length);
    return end;
  }
  while (op != end) *op++ = *from++;
  return end;
}

inline void MixChecksum(uint32_t* sum, uint32_t word) {
  *sum += word;
  *sum ^= ((word << 1) | (word >> 31)) + 1;
}

// What the token stream has set up so far, and where the output stands.
struct StreamState {
  uint8_t* out;
  uint8_t* oend;
  uint8_t* op;
  // A literal token is 1 + literal_bits bits; 0 until a literal-mode command.
  uint32_t literal_token_bits = 0;
  // Added to the token bits, read with their leading 1 (worth 1 << literal
  // bits), to give the byte: the base minus that leading 1, modulo 256.
  uint32_t literal_bias = 0;
  uint32_t offset_width = kInitialOffsetWidth;
  uint64_t last_offset = kInitialLastOffset;
  // How the fast loop takes literal runs, chosen from what it last saw:
  // with a branch on the first literal when most tokens follow a match
  // directly (text: matches one after another), without one otherwise.
  bool few_literals = false;
  uint32_t iterations = 0;       // of the fast loop, since the last choice
  uint32_t without_literals = 0;  // those that started with a match
};

enum class Step { kMore, kEnd, kMalformed };

// Decodes one token with every check against the ends of the input and the
// output. Each check compares a length with the room that is left; any
// failure - a malformed token, a read past the input, a write past the end
// of the output, a copy from before the output - gives kMalformed. kEnd when
// the token is the end token.
//
// The token is picked from its leading bits without consuming them. When
// fewer bits are loaded than it needs, the bits past the loaded ones read as
// zeros; the Has() check of that token then fails, as it must.
Step DecodeOneToken(BitReader& in, StreamState& st) {
  uint8_t* const out = st.out;
  uint8_t* const oend = st.oend;
  uint8_t* op = st.op;
  uint32_t v;
  // After a refill at least 32 bits are loaded unless the input is nearly
  // used up, so the checks below fail only there or on malformed input.
  in.Refill();
  const uint32_t lead = in.Peek(3);
  if (lead >= 4) {  // 1: literal
    const uint32_t literal_token_bits = st.literal_token_bits;
    if (literal_token_bits == 0 || !in.Has(literal_token_bits) || op == oend) return Step::kMalformed;
    v = in.Peek(literal_token_bits);
    in.Skip(literal_token_bits);
    *op++ = static_cast<uint8_t>(v + st.literal_bias);
  } else if (lead >= 2) {  // 01: long match
    uint32_t g;
    uint32_t coded_length;
    uint64_t distance = st.last_offset;
    uint64_t length;
    if (!in.ReadGamma(2, &g)) return Step::kMalformed;
    if (g != kRepeatGamma) {
      uint32_t low;
      const uint32_t offset_width = st.offset_width;
      if (offset_width < kMinOffsetWidth || offset_width > kMaxOffsetWidth) return Step::kMalformed;
      if (!in.Read(offset_width, &low)) return Step::kMalformed;
      distance = (uint64_t{g - kDistanceGammaBias} << offset_width) | low;
      st.last_offset = distance;
    }
    if (!in.ReadGamma(0, &coded_length)) return Step::kMalformed;
    length = coded_length;
    if (g != kRepeatGamma) length += LengthAdjustment(distance);
    if (distance == 0 || distance > static_cast<uint64_t>(op - out) ||
        length > static_cast<uint64_t>(oend - op)) {
      return Step::kMalformed;
    }
    op = CopyMatch(op, oend, static_cast<size_t>(distance), static_cast<size_t>(length));
  } else {
    // 001 and 000 are each followed by more tokens or are the 12-bit end
    // token, so fewer than 12 bits left means a cut stream.
    if (!in.Has(12)) return Step::kMalformed;
    const uint32_t fields = in.Peek(12);
    if (lead == 1) {  // 001: short code
      in.Skip(7);
      v = (fields >> 5) & 15;
      if (v == kShortCodeZero) {
        if (op == oend) return Step::kMalformed;
        *op++ = 0;
      } else if (v != kShortCodeEscape) {
        const uint32_t distance = v - 1;
        if (op == oend || distance > static_cast<size_t>(op - out)) return Step::kMalformed;
        *op = op[-static_cast<ptrdiff_t>(distance)];
        ++op;
      } else {
        if (!in.Read(1, &v)) return Step::kMalformed;
        if (v) {  // raw blocks
          do {
            if (static_cast<size_t>(oend - op) < kRawBlockSize) return Step::kMalformed;
            for (uint32_t i = 0; i < kRawBlockSize; i += 4) {
              if (!in.Read(32, &v)) return Step::kMalformed;
              op[0] = static_cast<uint8_t>(v >> 24);
              op[1] = static_cast<uint8_t>(v >> 16);
              op[2] = static_cast<uint8_t>(v >> 8);
              op[3] = static_cast<uint8_t>(v);
              op += 4;
            }
            if (!in.Read(1, &v)) return Step::kMalformed;
          } while (v);
        } else {  // literal mode
          uint32_t base = 0;
          if (!in.Read(1, &v)) return Step::kMalformed;
          const uint32_t literal_bits = kLiteralModeBits + v;
          if (literal_bits == kLiteralModeBits && !in.Read(8, &base)) return Step::kMalformed;
          st.literal_token_bits = 1 + literal_bits;
          st.literal_bias = base - (uint32_t{1} << literal_bits);
        }
      }
    } else {  // 000: short match
      in.Skip(12);
      const uint32_t offset = (fields >> kShortCountBits) & 127;
      const uint32_t count = fields & 3;
      if (offset != 0) {
        const uint32_t length = count + kShortMatchMinLength;
        if (offset > static_cast<size_t>(op - out) || length > static_cast<size_t>(oend - op)) {
          return Step::kMalformed;
        }
        st.last_offset = offset;
        op = CopyMatch(op, oend, offset, length);
      } else if (count != 0) {
        if (!in.Read(count + kWidthCommandBias, &st.offset_width)) return Step::kMalformed;
      } else {
        return Step::kEnd;
      }
    }
  }
  st.op = op;
  return Step::kMore;
}

// --- The fast path -----------------------------------------------------------
//
// Most of a stream is decoded far from the ends of the input and the output.
// There a loop without end checks decodes the common tokens: literals,
// matches, the one-byte short codes. Anything else - a command, the end
// token, a gamma number above 16 pairs, a distance or length that fails its
// check - stops it before that token, with nothing of the token consumed,
// and DecodeOneToken takes that token. The fast loop never rejects anything
// itself: every verdict comes from DecodeOneToken, which sees exactly the
// stream state it would have seen had it decoded everything itself.

// The input's bytes in reading order - each word's 4 bytes reversed, from
// its most significant byte - so that 8 bytes from any byte on read as one
// big-endian number: a refill then tops the window up to 56 or more bits,
// enough for any literal group or common match without another refill.
// Holds whole words only, so the fast loop can never use a bit of a word
// that the input does not wholly hold.
struct ReadingOrderBytes {
  static constexpr size_t kCapacity = 4096;
  uint8_t bytes[kCapacity];
  size_t first = 0;  // input offset of bytes[0], a multiple of 4
  size_t count = 0;  // a multiple of 4

  void Load(const uint8_t* input, size_t whole_bytes, size_t from) {
    first = from;
    count = whole_bytes - from < kCapacity ? whole_bytes - from : kCapacity;
    for (size_t i = 0; i < count; i += 4) {
      const uint32_t word = LoadLe32(input + from + i);  // one load, byte swap and store
      bytes[i] = static_cast<uint8_t>(word >> 24);
      bytes[i + 1] = static_cast<uint8_t>(word >> 16);
      bytes[i + 2] = static_cast<uint8_t>(word >> 8);
      bytes[i + 3] = static_cast<uint8_t>(word);
    }
  }
};

inline uint64_t LoadBe64(const uint8_t* p) {
  return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
         uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

// The fast loop's bit reader over ReadingOrderBytes: the unread bits at the
// top of the window, `bits` of them; the bits below them are the stream's
// next bits or zeros. `in` is the byte just after the unread bits.
struct FastReader {
  const uint8_t* in;
  uint64_t window;
  unsigned bits;

  // At least 56 bits unread afterwards; reads the 8 bytes at in. Bits that
  // are already in the window are loaded again at the same place, so or-ing
  // them in changes nothing.
  QX_ZQ_INLINE void Refill() {
    window |= LoadBe64(in) >> bits;
    in += (63 - bits) / 8;  // the whole bytes that fit
    bits |= 56;             // = bits + 8 * that, as bits < 64
  }
  QX_ZQ_INLINE void Skip(unsigned n) {
    window <<= n;
    bits -= n;
  }
};

// Room the fast loop keeps at both ends. An iteration refills at most 4
// times (before and after its literals, twice more for long gamma numbers),
// each moving `in` at most 7 bytes on and reading 8 bytes from it.
constexpr size_t kFastInputMargin = 40;
// Stores may run up to this far past the bytes a token writes: copies go in
// steps of up to 32 bytes, up to 31 bytes past the match's end.
constexpr size_t kFastSlack = 32;
// Room at the top of an iteration: a literal group stores at most 7 bytes
// and moves op on by as many; then a short match stores 8, and a long match
// is checked against kFastSlack, which must not exceed the room left.
constexpr size_t kFastRoom = kFastSlack + 16;

constexpr uint8_t kZeros[8] = {};

// Copies 16 bytes from `from` to `to` as one load followed by one store, so
// the ranges may overlap: every byte is read before any is written.
QX_ZQ_INLINE void Move16(uint8_t* to, const uint8_t* from) {
  uint8_t chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(to, chunk, 16);
}

QX_ZQ_INLINE void Move8(uint8_t* to, const uint8_t* from) {
  uint64_t chunk;
  std::memcpy(&chunk, from, 8);
  std::memcpy(to, &chunk, 8);
}

// A gamma number from the top of `bits`, at least 32 of which are loaded:
// up to 5 pairs from the table, up to 16 from the first continue bit that
// is 0 among the next 16 pairs. pairs 0 when it has more.
struct Gamma {
  uint32_t value;
  unsigned pairs;
};

QX_ZQ_INLINE Gamma GammaAtTop(uint64_t bits) {
  const GammaStep step = kGammaTable.step[bits >> (64 - kGammaTableBits)];
  if (step.pairs != 0) return {(uint32_t{1} << step.pairs) | step.bits, step.pairs};
  const uint32_t next = static_cast<uint32_t>(bits >> 32);
  const uint32_t stops = ~next & 0x55555555u;
  if (stops == 0) return {0, 0};
  const unsigned pairs = static_cast<unsigned>(CountLeadingZeros32(stops) + 1) / 2;
  return {(uint32_t{1} << pairs) | (OddBits(next) >> (16 - pairs)), pairs};
}

// Short codes and short matches by their first 12 bits (the leading 00
// included): what they copy and the bits they take; bits 0 for the escape,
// the commands and the end token.
constexpr unsigned kShortStepBits = 12;

struct ShortStep {
  uint8_t distance = 0;  // 0 for the zero byte
  uint8_t length = 0;
  uint8_t bits = 0;
  bool match = false;     // a short match, which sets the last offset
  bool overlaps = false;  // copies bytes that it writes itself
};

struct ShortSteps {
  ShortStep step[1u << (kShortStepBits - 2)];
  constexpr ShortSteps() {
    for (uint32_t fields = 0; fields < (1u << (kShortStepBits - 2)); ++fields) {
      ShortStep& s = step[fields];
      if ((fields >> (kShortStepBits - 3)) & 1) {  // 001 vvvv
        const uint32_t v = (fields >> (kShortStepBits - 7)) & 15;
        if (v == kShortCodeEscape) continue;
        s.distance = static_cast<uint8_t>(v == kShortCodeZero ? 0 : v - 1);
        s.length = 1;
        s.bits = 7;
      } else {  // 000 ooooooo nn
        const uint32_t offset = (fields >> kShortCountBits) & 127;
        if (offset == 0) continue;
        s.distance = static_cast<uint8_t>(offset);
        s.length = static_cast<uint8_t>((fields & 3) + kShortMatchMinLength);
        s.bits = 12;
        s.match = true;
        s.overlaps = offset < s.length;
      }
    }
  }
};

constexpr ShortSteps kShortSteps;

// The start bits of `group` literal tokens of `token_bits` bits each from
// the top of a 64-bit window.
constexpr uint64_t LiteralStarts(unsigned token_bits, unsigned group) {
  uint64_t starts = 0;
  for (unsigned i = 0; i < group; ++i) starts |= uint64_t{1} << (63 - token_bits * i);
  return starts;
}

// Stores the literal bytes of the literal tokens at the top of `window`, one
// per index (the tokens after the first literal are taken as literals too),
// each with its constant shift.
template <unsigned kLiteralTokenBits, unsigned... kIndex>
QX_ZQ_INLINE void StoreLiterals(uint8_t* op, uint64_t window, uint32_t literal_bias,
                                std::integer_sequence<unsigned, kIndex...>) {
  // 8-bit literals have base 0: the leading 1 falls off the byte, and so
  // does the bias.
  if (kLiteralTokenBits == 1 + 8) {
    ((op[kIndex] = static_cast<uint8_t>(window >> (64 - kLiteralTokenBits * (kIndex + 1)))), ...);
  } else {
    ((op[kIndex] = static_cast<uint8_t>((window >> (64 - kLiteralTokenBits * (kIndex + 1))) + literal_bias)), ...);
  }
}

#if defined(__GNUC__) || defined(__clang__)
#define QX_ZQ_RARELY(x) __builtin_expect(!!(x), 0)
#define QX_ZQ_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define QX_ZQ_RARELY(x) (x)
#define QX_ZQ_LIKELY(x) (x)
#endif

// Decodes tokens while `in` is at most in_end and op at most oend -
// kFastRoom. Returns with the reader at the start of a token: false when it
// stopped at in_end, true otherwise.
template <unsigned kLiteralTokenBits, bool kFewLiterals>
QX_ZQ_INLINE bool RunFastLoop(FastReader& reader, const uint8_t* const in_end, StreamState& st) {
  // Literals taken from one refill of 56 bits: 6 of 9 bits, 7 of 8.
  constexpr unsigned kGroup = 56 / kLiteralTokenBits;
  constexpr uint64_t kStarts = LiteralStarts(kLiteralTokenBits, kGroup);
  constexpr uint64_t kSentinel = uint64_t{1} << (63 - kGroup * kLiteralTokenBits);
  uint8_t* op = st.op;
  uint8_t* const out = st.out;
  const uint8_t* const oend = st.oend;
  const uint8_t* const fast_oend = oend - kFastRoom;  // the caller checked the room
  FastReader r = reader;
  const uint32_t literal_bias = st.literal_bias;
  const uint32_t offset_width = st.offset_width;
  uint64_t last_offset = st.last_offset;
  uint32_t iterations = 0;
  uint32_t without_literals = 0;
  bool at_token = true;

  for (;;) {
    if (r.in > in_end) {
      at_token = false;
      break;
    }
    if (op > fast_oend) break;
    ++iterations;
    r.Refill();
    if (kFewLiterals && (r.window >> 63) == 0) {
      ++without_literals;
    } else {
      // A run of up to kGroup literals, without a branch on its length: the
      // run ends at the first start bit among the group's that is 0 (the
      // sentinel bit below the group ends a full one). All kGroup bytes are
      // stored; those past the run are overwritten by what follows.
      const uint64_t w = r.window;
      const unsigned run_bits = static_cast<unsigned>(CountLeadingZeros64((~w & kStarts) | kSentinel));
      StoreLiterals<kLiteralTokenBits>(op, w, literal_bias, std::make_integer_sequence<unsigned, kGroup>());
      op += run_bits / kLiteralTokenBits;
      r.window = w << run_bits;
      r.bits -= run_bits;
      without_literals += run_bits == 0;
      if (run_bits == kGroup * kLiteralTokenBits) continue;
      r.Refill();
    }
    const size_t written = static_cast<size_t>(op - out);
    if (r.window >> 62) {  // 01: long match
      // Consumed from a copy, so that a token left to DecodeOneToken is left
      // whole.
      FastReader t = r;
      // Common case: both gamma numbers from the table and everything inside
      // the 56 loaded bits (2 + 10 + 31 + 10). A repeat and a match with its
      // own distance are told apart without a branch - they come in about
      // equal numbers and in no order a predictor could learn: a repeat
      // reads an offset of 0 bits and gets no length adjustment.
      const uint64_t x = t.window << 2;
      const GammaField g = kGammaFields.field[x >> (64 - kGammaTableBits)];
      uint32_t gamma = g.value;
      // All ones for a match with its own distance: the selections below are
      // masks, as compilers turn a conditional expression into a branch.
      uint64_t own = uint64_t{0} - static_cast<uint64_t>(gamma != kRepeatGamma);
      unsigned width = offset_width & static_cast<unsigned>(own);
      // (x >> 1) >> (63 - width) is the top `width` bits of x, 0 for width 0.
      uint64_t low = ((x << g.bits) >> 1) >> (63 - width);
      unsigned used = 2u + g.bits + width;  // at most 43
      const GammaField l = kGammaFields.field[(t.window << used) >> (64 - kGammaTableBits)];
      uint32_t coded_length = l.value;
      if (QX_ZQ_RARELY(g.bits == 0 || l.bits == 0)) {
        // Longer gamma numbers, read one field at a time with a refill
        // before each.
        const Gamma gg = GammaAtTop(x);
        if (gg.pairs == 0) break;
        gamma = gg.value;
        own = uint64_t{0} - static_cast<uint64_t>(gamma != kRepeatGamma);
        t.Skip(2u + 2u * gg.pairs);
        width = offset_width & static_cast<unsigned>(own);
        t.Refill();
        low = (t.window >> 1) >> (63 - width);
        t.Skip(width);
        t.Refill();
        const Gamma lg = GammaAtTop(t.window);
        if (lg.pairs == 0) break;
        coded_length = lg.value;
        used = 2u * lg.pairs;
      } else {
        used += l.bits;
      }
      t.Skip(used);
      const uint64_t explicit_distance = (uint64_t{gamma - kDistanceGammaBias} << width) | low;
      const uint64_t distance = (explicit_distance & own) | (last_offset & ~own);
      const uint32_t adjustment = FastLengthAdjustment(explicit_distance) & static_cast<uint32_t>(own);
      const size_t length = size_t{coded_length} + adjustment;
      // distance - 1 wraps for 0.
      if (distance - 1 >= written || length > static_cast<size_t>(oend - op) - kFastSlack) break;
      r = t;
      last_offset = distance;
      // Within the match, byte i comes from byte i - distance. A 16-byte
      // step that loads before it stores is right when every byte it must
      // write comes from before the step: when the distance is at least 16
      // (nearly all matches), or at least the length of a match that one
      // step covers. Two such steps in a row make a 32-byte step, which
      // nearly every match needs just one of.
      const uint8_t* from = op - distance;
      uint8_t* const end = op + length;
      if (QX_ZQ_LIKELY(distance >= 16)) {
        do {
          Move16(op, from);
          Move16(op + 16, from + 16);
          op += 32;
          from += 32;
        } while (op < end);
      } else if (distance >= length) {
        Move16(op, from);
      } else if (distance >= 8) {
        do {
          Move8(op, from);
          op += 8;
          from += 8;
        } while (op < end);
      } else {
        while (op != end) *op++ = *from++;
      }
      op = end;
    } else {
      // 001: short code, 1 byte: a zero or a copy from distance 1..14.
      // 000: short match, 2..5 bytes from distance 1..127.
      // Both from one look-up of their bits. Escapes (short code 0),
      // commands and the end token (short match offset 0) are left to
      // DecodeOneToken.
      const ShortStep step = kShortSteps.step[(r.window >> (64 - kShortStepBits)) & ((1u << kShortStepBits) - 1)];
      const size_t distance = step.distance;
      if (QX_ZQ_RARELY(step.bits == 0) || distance > written) break;
      r.Skip(step.bits);
      // A short match sets the last offset, a one-byte code does not.
      last_offset = step.match ? distance : last_offset;
      // The zero byte copies from a block of zeros. 8 bytes loaded before
      // any is stored are right unless the match repeats its own bytes
      // (distance below length), which is rare.
      const uint8_t* from = distance == 0 ? kZeros : op - distance;
      if (QX_ZQ_LIKELY(!step.overlaps)) {
        Move8(op, from);
      } else {
        for (size_t i = 0; i < step.length; ++i) op[i] = from[i];
      }
      op += step.length;
    }
  }
  st.op = op;
  st.last_offset = last_offset;
  st.iterations += iterations;
  st.without_literals += without_literals;
  reader = r;
  return at_token;
}

// Runs the fast loop for as long as it can, reloading `bytes` as it goes.
// Returns with `in` and `st` at the start of a token.
void RunFast(BitReader& in, StreamState& st, ReadingOrderBytes& bytes) {
  const uint32_t literal_token_bits = st.literal_token_bits;
  if (literal_token_bits != 1 + kLiteralModeBits && literal_token_bits != 2 + kLiteralModeBits) return;
  // Long matches with their own distance need a valid width; streams that
  // set another do not occur and are decoded one token at a time.
  if (st.offset_width < kMinOffsetWidth || st.offset_width > kMaxOffsetWidth) return;
  for (;;) {
    if (static_cast<size_t>(st.oend - st.op) < kFastRoom) return;
    const uint64_t position = in.Position();
    const size_t word_start = static_cast<size_t>(position / 32 * 4);
    // The first refill moves at most 7 bytes past word_start; the loop needs
    // in_end beyond that to make progress.
    if (word_start < bytes.first || word_start + kFastInputMargin + 8 > bytes.first + bytes.count) {
      if (in.whole_bytes() - word_start < 2 * kFastInputMargin) return;  // the end is near
      bytes.Load(in.start(), in.whole_bytes(), word_start);
    }
    FastReader reader{bytes.bytes + (word_start - bytes.first), 0, 0};
    reader.Refill();
    reader.Skip(static_cast<unsigned>(position % 32));
    const uint8_t* const in_end = bytes.bytes + bytes.count - kFastInputMargin;
    bool at_token;
    if (literal_token_bits == 1 + kLiteralModeBits) {
      at_token = st.few_literals ? RunFastLoop<1 + kLiteralModeBits, true>(reader, in_end, st)
                                 : RunFastLoop<1 + kLiteralModeBits, false>(reader, in_end, st);
    } else {
      at_token = st.few_literals ? RunFastLoop<2 + kLiteralModeBits, true>(reader, in_end, st)
                                 : RunFastLoop<2 + kLiteralModeBits, false>(reader, in_end, st);
    }
    if (st.iterations >= 256) {
      st.few_literals = st.without_literals > st.iterations / 2;
      st.iterations = 0;
      st.without_literals = 0;
    }
    in.SeekTo((uint64_t{bytes.first} + static_cast<size_t>(reader.in - bytes.bytes)) * 8 - reader.bits);
    if (at_token) return;
  }
}

// Runs the token stream into out[0, size). Returns true when it ends with the
// end token exactly at size bytes.
bool RunStream(BitReader& in, uint8_t* const out, const uint32_t size) {
  StreamState st;
  st.out = out;
  st.oend = out + size;
  st.op = out;
  ReadingOrderBytes bytes;
  for (;;) {
    RunFast(in, st, bytes);
    switch (DecodeOneToken(in, st)) {
      case Step::kMore:
        break;
      case Step::kEnd:
        return st.op == st.oend;
      case Step::kMalformed:
        return false;
    }
  }
}

}  // namespace

uint32_t DecodedSize(const uint8_t* block, size_t block_len) {
  if (block == nullptr || block_len < kHeaderSize || block[0] != 'Z' || block[1] != 'Q') return 0;
  return LoadLe32(block + kSizeOffset);
}

uint32_t BlockChecksum(const uint8_t* data, size_t n) {
  uint32_t sum = 0;
  if (n < 4) return sum;
  size_t i = 0;
  for (; n - i >= 8; i += 8) {  // two words per step: half the loop overhead
    MixChecksum(&sum, LoadLe32(data + i));
    MixChecksum(&sum, LoadLe32(data + i + 4));
  }
  if (n - i >= 4) {
    MixChecksum(&sum, LoadLe32(data + i));
    i += 4;
  }
  if (i != n) MixChecksum(&sum, LoadLe32(data + n - 4));  // overlaps the word before
  return sum;
}

uint32_t Decode(const uint8_t* block, size_t block_len, uint8_t* out, size_t out_capacity) {
  const uint32_t size = DecodedSize(block, block_len);
  if (size == 0 || out == nullptr || out_capacity < size) return 0;
  BitReader in(block + kHeaderSize, block_len - kHeaderSize);
  if (!RunStream(in, out, size)) return 0;
  const uint32_t checksum = LoadLe32(block + kChecksumOffset);
  if (checksum != 0 && BlockChecksum(out, size) != checksum) return 0;
  return size;
}

}  // namespace qx::zq
