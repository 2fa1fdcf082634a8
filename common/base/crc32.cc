#include "common/base/crc32.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QX_CRC32_FOLDING 1
#include <immintrin.h>
// 512-bit folding natively on x86-64 only: on Windows the compiler cannot
// keep the 64-byte spill slots aligned, and 32-bit code has too few vector
// registers for it to pay.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__clang__) || __GNUC__ >= 8)
#define QX_CRC32_WIDE_FOLDING 1
#endif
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

// The last steps of every folding path: the remaining 16-byte blocks into
// the one lane x1, then 128 bits to 64 and a Barrett reduction to the
// register. n is a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishFolding(__m128i x1, const __m128i* block, size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  while (n >= 16) {
    x1 = FoldInto(x1, _mm_loadu_si128(block), k3k4);
    ++block;
    n -= 16;
  }

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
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

__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateByFolding(uint32_t reg, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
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

  // Four lanes into one, then the rest.
  x1 = FoldInto(x1, x2, k3k4);
  x1 = FoldInto(x1, x3, k3k4);
  x1 = FoldInto(x1, x4, k3k4);
  return FinishFolding(x1, block, n);
}

#ifdef QX_CRC32_WIDE_FOLDING
constexpr size_t kWideFoldingMinimum = 256;

// The same folding on 512-bit registers, four 128-bit lanes in each: four
// registers take 256 bytes per step. The step constants are x^k mod P for
// k = 4*512+32 and 4*512-32 (in the form above); folding one register into
// the next is the 512-bit distance of the four-lane fold above. n must be at
// least 256 and a multiple of 16.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i FoldWide(__m512i acc, __m512i next,
                                                                                     __m512i k) {
  const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t UpdateByWideFolding(uint32_t reg,
                                                                                         const uint8_t* p,
                                                                                         size_t n) {
  const __m512i step = _mm512_set_epi64(0x01322d1430LL, 0x011542778aLL, 0x01322d1430LL, 0x011542778aLL,
                                        0x01322d1430LL, 0x011542778aLL, 0x01322d1430LL, 0x011542778aLL);
  const __m512i next = _mm512_set_epi64(0x01c6e41596LL, 0x0154442bd4LL, 0x01c6e41596LL, 0x0154442bd4LL,
                                        0x01c6e41596LL, 0x0154442bd4LL, 0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);

  __m512i x1 = _mm512_loadu_si512(p);
  __m512i x2 = _mm512_loadu_si512(p + 64);
  __m512i x3 = _mm512_loadu_si512(p + 128);
  __m512i x4 = _mm512_loadu_si512(p + 192);
  x1 = _mm512_xor_si512(x1, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  p += 256;
  n -= 256;
  while (n >= 256) {
    x1 = FoldWide(x1, _mm512_loadu_si512(p), step);
    x2 = FoldWide(x2, _mm512_loadu_si512(p + 64), step);
    x3 = FoldWide(x3, _mm512_loadu_si512(p + 128), step);
    x4 = FoldWide(x4, _mm512_loadu_si512(p + 192), step);
    p += 256;
    n -= 256;
  }
  x1 = FoldWide(x1, x2, next);
  x1 = FoldWide(x1, x3, next);
  x1 = FoldWide(x1, x4, next);
  while (n >= 64) {
    x1 = FoldWide(x1, _mm512_loadu_si512(p), next);
    p += 64;
    n -= 64;
  }
  // The register's four lanes into one.
  // (The masked extracts: the plain ones trip a false "uninitialized"
  // warning in some compilers' headers.)
  __m128i lane = _mm512_maskz_extracti32x4_epi32(0xF, x1, 0);
  lane = FoldInto(lane, _mm512_maskz_extracti32x4_epi32(0xF, x1, 1), k3k4);
  lane = FoldInto(lane, _mm512_maskz_extracti32x4_epi32(0xF, x1, 2), k3k4);
  lane = FoldInto(lane, _mm512_maskz_extracti32x4_epi32(0xF, x1, 3), k3k4);
  return FinishFolding(lane, reinterpret_cast<const __m128i*>(p), n);
}

bool WideFoldingAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}
#endif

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
  if (n >= 64) {
    const size_t folded = n & ~static_cast<size_t>(15);
#ifdef QX_CRC32_WIDE_FOLDING
    if (n >= kWideFoldingMinimum && WideFoldingAvailable()) {
      return UpdateByTables(UpdateByWideFolding(reg, p, folded), p + folded, n - folded);
    }
#endif
    if (FoldingAvailable()) return UpdateByTables(UpdateByFolding(reg, p, folded), p + folded, n - folded);
  }
#endif
  return UpdateByTables(reg, p, n);
}

uint32_t Crc32UpdateByTables(uint32_t reg, const void* data, size_t n) {
  return UpdateByTables(reg, static_cast<const uint8_t*>(data), n);
}

bool Crc32MethodAvailable(Crc32Method method) {
  switch (method) {
    case Crc32Method::kTables: return true;
#ifdef QX_CRC32_FOLDING
    case Crc32Method::kFolding: return FoldingAvailable();
#endif
#ifdef QX_CRC32_WIDE_FOLDING
    case Crc32Method::kWideFolding: return WideFoldingAvailable();
#endif
    default: return false;
  }
}

uint32_t Crc32UpdateWith(Crc32Method method, uint32_t reg, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const size_t folded = n & ~static_cast<size_t>(15);
#ifdef QX_CRC32_FOLDING
  if (method == Crc32Method::kFolding && n >= 64 && FoldingAvailable()) {
    return UpdateByTables(UpdateByFolding(reg, p, folded), p + folded, n - folded);
  }
#endif
#ifdef QX_CRC32_WIDE_FOLDING
  if (method == Crc32Method::kWideFolding && n >= kWideFoldingMinimum && WideFoldingAvailable()) {
    return UpdateByTables(UpdateByWideFolding(reg, p, folded), p + folded, n - folded);
  }
#endif
  static_cast<void>(folded);
  return UpdateByTables(reg, p, n);
}

}  // namespace qx
