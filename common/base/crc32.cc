#include "common/base/crc32.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QX_CRC32_FOLDING 1
#include <immintrin.h>
#endif

namespace qx {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing-by-8: table[0] is the classic byte table; table[k][b] is the
// register contribution of byte b followed by k zero bytes. Eight bytes then
// cost eight lookups and no loop-carried dependency between them.
struct Tables {
  uint32_t t[8][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables.t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = tables.t[k - 1][i];
      tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFFu];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

// Little-endian load from any alignment; compilers turn it into one load.
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Slicing-by-8 over any number of bytes.
uint32_t UpdateByTables(uint32_t reg, const uint8_t* p, size_t n) {
  const auto& t = kTables.t;
  while (n >= 8) {
    const uint32_t lo = reg ^ LoadLe32(p);
    const uint32_t hi = LoadLe32(p + 4);
    reg = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFFu];
  return reg;
}

#ifdef QX_CRC32_FOLDING
// Folding with carry-less multiplication: four 128-bit lanes take 64 bytes
// per step, are folded into one, and a Barrett reduction gives the register.
// The constants are x^k mod P for the reflected polynomial (k = 4*128+32 and
// 4*128-32 for the four-lane fold, 128+32 and 128-32 for the one-lane fold,
// 64 for 128 to 64 bits), then P itself and floor(x^64 / P). n must be at
// least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldInto(__m128i acc, __m128i next, __m128i k) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateByFolding(uint32_t reg, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i* block = reinterpret_cast<const __m128i*>(p);

  __m128i x1 = _mm_loadu_si128(block + 0);
  __m128i x2 = _mm_loadu_si128(block + 1);
  __m128i x3 = _mm_loadu_si128(block + 2);
  __m128i x4 = _mm_loadu_si128(block + 3);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  block += 4;
  n -= 64;

  while (n >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), _mm_loadu_si128(block + 0));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6), _mm_loadu_si128(block + 1));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7), _mm_loadu_si128(block + 2));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8), _mm_loadu_si128(block + 3));
    block += 4;
    n -= 64;
  }

  // Four lanes into one, then the remaining 16-byte blocks.
  x1 = FoldInto(x1, x2, k3k4);
  x1 = FoldInto(x1, x3, k3k4);
  x1 = FoldInto(x1, x4, k3k4);
  while (n >= 16) {
    x1 = FoldInto(x1, _mm_loadu_si128(block), k3k4);
    ++block;
    n -= 16;
  }

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), x2);

  // Barrett reduction to 32 bits.
  x2 = _mm_and_si128(x1, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool FoldingAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t reg, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef QX_CRC32_FOLDING
  if (n >= 64 && FoldingAvailable()) {
    const size_t folded = n & ~static_cast<size_t>(15);
    reg = UpdateByFolding(reg, p, folded);
    p += folded;
    n -= folded;
  }
#endif
  return UpdateByTables(reg, p, n);
}

uint32_t Crc32UpdateByTables(uint32_t reg, const void* data, size_t n) {
  return UpdateByTables(reg, static_cast<const uint8_t*>(data), n);
}

}  // namespace qx
