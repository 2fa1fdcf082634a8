// CRC-32 (reflected IEEE 802.3, polynomial 0xEDB88320), the checksum that keys
// every signature and guards every data file of the suite.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Register value before the first byte and the value that finishes a CRC.
constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;

// Advances a raw CRC register over n bytes (no initial value, no inversion).
// On x86 processors with carry-less multiplication, runs of 64 bytes or more
// are folded 64 bytes a step (256 bytes a step on 64-bit processors with
// 512-bit carry-less multiplication, natively); otherwise eight bytes a step
// by tables.
uint32_t Crc32Update(uint32_t reg, const void* data, size_t n);
// The same by the tables alone, whatever the processor (tests, benchmarks).
uint32_t Crc32UpdateByTables(uint32_t reg, const void* data, size_t n);

// Each way Crc32Update may take, to compare them (tests, benchmarks). A
// method this build or processor lacks, or a run too short for it, falls
// back to the tables.
enum class Crc32Method { kTables, kFolding, kWideFolding };
bool Crc32MethodAvailable(Crc32Method method);
uint32_t Crc32UpdateWith(Crc32Method method, uint32_t reg, const void* data, size_t n);

// The standard CRC-32 of n bytes: register started at 0xFFFFFFFF, inverted at
// the end. Crc32("123456789", 9) == 0xCBF43926.
inline uint32_t Crc32(const void* data, size_t n) {
  return Crc32Update(kCrc32Init, data, n) ^ kCrc32Init;
}

}  // namespace qx
