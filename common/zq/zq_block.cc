#include "common/zq/zq_block.h"

#include <cstring>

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

inline int CountTrailingZeros(uint64_t x) {  // x != 0
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(x);
#else
  int n = 0;
  while ((x & 1) == 0) {
    x >>= 1;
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

// Reads the bit stream: 32-bit little-endian words, each from its most
// significant bit down. The unread bits sit at the top of a 64-bit window with
// a single 1 bit (the marker) below them and zeros below that, so one shift
// tells whether n bits are left: (window << n) is 0 exactly when fewer are.
//
// A word is loaded only when all 4 of its bytes are present, and a read that
// needs more bits than are loaded fails. Loading a whole word before its
// first bit is needed changes nothing visible: a stream still fails exactly
// when it needs a bit of a word that the input does not wholly hold.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : next_(data), words_left_(size / 4) {}

  // Loads the next word when fewer than 32 bits are unread and a word is left.
  QX_ZQ_INLINE void Refill() {
    if (static_cast<uint32_t>(window_) != 0 || words_left_ == 0) return;
    const int marker = CountTrailingZeros(window_);  // 33..63: unread = 63 - marker
    window_ ^= uint64_t{1} << marker;
    window_ |= ((uint64_t{LoadLe32(next_)} << 1) | 1) << (marker - 32);
    next_ += 4;
    --words_left_;
  }

  // True when at least n (<= 63) bits are loaded and unread.
  bool Has(unsigned n) const { return (window_ << n) != 0; }

  // The next n loaded bits (1 <= n <= 32) as a number, first bit most
  // significant, without consuming them. Requires Has(n).
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
  void Skip(unsigned n) { window_ <<= n; }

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
    // bit by bit.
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

 private:
  const uint8_t* next_;
  size_t words_left_;
  uint64_t window_ = uint64_t{1} << 63;  // nothing loaded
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

// Runs the token stream into out[0, size). Returns true when it ends with the
// end token exactly at size bytes. Every check compares a length with the room
// that is left; any failure - a malformed token, a read past the input, a
// write past size bytes, a copy from before the output - leaves through the
// one exit at the bottom.
//
// Each token is picked from its leading bits without consuming them. When
// fewer bits are loaded than a token needs, the marker bit may show up among
// them; the Has() check of that token then fails, as it must.
bool RunStream(BitReader& in, uint8_t* const out, const uint32_t size) {
  uint8_t* op = out;
  uint8_t* const oend = out + size;
  // A literal token is 1 + literal_bits bits; 0 until a literal-mode command.
  uint32_t literal_token_bits = 0;
  // Added to the token bits, read with their leading 1 (worth 1 << literal
  // bits), to give the byte: the base minus that leading 1, modulo 256.
  uint32_t literal_bias = 0;
  uint32_t offset_width = kInitialOffsetWidth;
  uint64_t last_offset = kInitialLastOffset;
  uint32_t v;

  for (;;) {
    // After a refill at least 32 bits are loaded unless the input is nearly
    // used up, so the checks below fail only there or on malformed input.
    in.Refill();
    const uint32_t lead = in.Peek(3);
    if (lead >= 4) {  // 1: literal
      if (literal_token_bits == 0 || !in.Has(literal_token_bits) || op == oend) goto malformed;
      v = in.Peek(literal_token_bits);
      in.Skip(literal_token_bits);
      *op++ = static_cast<uint8_t>(v + literal_bias);
      continue;
    }
    if (lead >= 2) {  // 01: long match
      uint32_t g;
      uint32_t coded_length;
      uint64_t distance = last_offset;
      uint64_t length;
      if (!in.ReadGamma(2, &g)) goto malformed;
      if (g != kRepeatGamma) {
        uint32_t low;
        if (offset_width < kMinOffsetWidth || offset_width > kMaxOffsetWidth) goto malformed;
        if (!in.Read(offset_width, &low)) goto malformed;
        distance = (uint64_t{g - kDistanceGammaBias} << offset_width) | low;
        last_offset = distance;
      }
      if (!in.ReadGamma(0, &coded_length)) goto malformed;
      length = coded_length;
      if (g != kRepeatGamma) length += LengthAdjustment(distance);
      if (distance == 0 || distance > static_cast<uint64_t>(op - out) ||
          length > static_cast<uint64_t>(oend - op)) {
        goto malformed;
      }
      op = CopyMatch(op, oend, static_cast<size_t>(distance), static_cast<size_t>(length));
      continue;
    }
    // 001 and 000 are each followed by more tokens or are the 12-bit end
    // token, so fewer than 12 bits left means a cut stream.
    if (!in.Has(12)) goto malformed;
    const uint32_t fields = in.Peek(12);
    if (lead == 1) {  // 001: short code
      in.Skip(7);
      v = (fields >> 5) & 15;
      if (v == kShortCodeZero) {
        if (op == oend) goto malformed;
        *op++ = 0;
      } else if (v != kShortCodeEscape) {
        const uint32_t distance = v - 1;
        if (op == oend || distance > static_cast<size_t>(op - out)) goto malformed;
        *op = op[-static_cast<ptrdiff_t>(distance)];
        ++op;
      } else {
        if (!in.Read(1, &v)) goto malformed;
        if (v) {  // raw blocks
          do {
            if (static_cast<size_t>(oend - op) < kRawBlockSize) goto malformed;
            for (uint32_t i = 0; i < kRawBlockSize; i += 4) {
              if (!in.Read(32, &v)) goto malformed;
              op[0] = static_cast<uint8_t>(v >> 24);
              op[1] = static_cast<uint8_t>(v >> 16);
              op[2] = static_cast<uint8_t>(v >> 8);
              op[3] = static_cast<uint8_t>(v);
              op += 4;
            }
            if (!in.Read(1, &v)) goto malformed;
          } while (v);
        } else {  // literal mode
          uint32_t base = 0;
          if (!in.Read(1, &v)) goto malformed;
          const uint32_t literal_bits = kLiteralModeBits + v;
          if (literal_bits == kLiteralModeBits && !in.Read(8, &base)) goto malformed;
          literal_token_bits = 1 + literal_bits;
          literal_bias = base - (uint32_t{1} << literal_bits);
        }
      }
      continue;
    }
    // 000: short match
    in.Skip(12);
    const uint32_t offset = (fields >> kShortCountBits) & 127;
    const uint32_t count = fields & 3;
    if (offset != 0) {
      const uint32_t length = count + kShortMatchMinLength;
      if (offset > static_cast<size_t>(op - out) || length > static_cast<size_t>(oend - op)) {
        goto malformed;
      }
      last_offset = offset;
      op = CopyMatch(op, oend, offset, length);
    } else if (count != 0) {
      if (!in.Read(count + kWidthCommandBias, &offset_width)) goto malformed;
    } else {
      return op == oend;  // end token
    }
  }

malformed:
  return false;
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
