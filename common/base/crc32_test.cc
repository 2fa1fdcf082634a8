#include "common/base/crc32.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace qx {
namespace {

// Bit-at-a-time reference: slow, but obviously the reflected IEEE CRC.
uint32_t ReferenceCrc32(const uint8_t* p, size_t n) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

std::vector<uint8_t> PseudoRandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  const uint8_t zero = 0;
  EXPECT_EQ(Crc32(&zero, 1), 0xD202EF8Du);
  const char* fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc32(fox, std::strlen(fox)), 0x414FA339u);
}

// The 8-byte inner loop and the byte tail must agree with the reference for
// every length around the block size and for every start alignment.
TEST(Crc32Test, MatchesReferenceForEveryLengthAndAlignment) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(2100, 7);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; n <= 40; ++n) {
      ASSERT_EQ(Crc32(bytes.data() + start, n), ReferenceCrc32(bytes.data() + start, n))
          << "start " << start << " length " << n;
    }
  }
  for (size_t n : {2046u, 2047u, 2048u, 2049u}) {
    EXPECT_EQ(Crc32(bytes.data() + 3, n), ReferenceCrc32(bytes.data() + 3, n)) << n;
  }
}

TEST(Crc32Test, IncrementalEqualsOneShot) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(4096, 99);
  const uint32_t whole = Crc32(bytes.data(), bytes.size());
  for (size_t split : {0u, 1u, 7u, 8u, 9u, 1000u, 2047u, 4095u, 4096u}) {
    uint32_t reg = Crc32Update(kCrc32Init, bytes.data(), split);
    reg = Crc32Update(reg, bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(reg ^ kCrc32Init, whole) << "split at " << split;
  }
}

// Every folding path this processor offers (64 bytes and more for the
// 128-bit one, 256 and more for the 512-bit one) against the tables, for
// lengths around every fold step of either, every alignment and any
// register value coming in.
TEST(Crc32Test, FoldingAgreesWithTheTables) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(70016, 12345);  // the longest run from every start
  const size_t lengths[] = {63,  64,  65,  79,  80,  81,  127, 128,  129,  143,   144,  191, 192, 255,
                            256, 257, 271, 319, 320, 321, 511, 512,  513,  767,   768,  769, 783, 1000,
                            1023, 1024, 1039, 2047, 2048, 4096, 65536, 69990};
  const uint32_t registers[] = {kCrc32Init, 0u, 0x12345678u};
  const Crc32Method methods[] = {Crc32Method::kFolding, Crc32Method::kWideFolding};
  for (Crc32Method method : methods) {
    if (!Crc32MethodAvailable(method)) continue;
    for (size_t start = 0; start < 16; ++start) {
      for (size_t n : lengths) {
        for (uint32_t reg : registers) {
          const uint32_t expected = Crc32UpdateByTables(reg, bytes.data() + start, n);
          ASSERT_EQ(expected, Crc32UpdateWith(method, reg, bytes.data() + start, n))
              << "method " << static_cast<int>(method) << " start " << start << " length " << n << " register "
              << reg;
          ASSERT_EQ(expected, Crc32Update(reg, bytes.data() + start, n))
              << "start " << start << " length " << n << " register " << reg;
        }
      }
    }
  }
  std::vector<uint8_t> zeros(4096, 0);
  std::vector<uint8_t> ones(4096, 0xFF);
  for (const std::vector<uint8_t>* fill : {&zeros, &ones}) {
    EXPECT_EQ(ReferenceCrc32(fill->data(), fill->size()), Crc32(fill->data(), fill->size()));
  }
}

}  // namespace
}  // namespace qx
