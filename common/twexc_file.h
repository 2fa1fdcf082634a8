// The keylogger detector's exclusion file: a "PEST" header of kind 2 with the
// compressed block's length at offset 8 and the record count at 32, then the
// block, unscrambled, at offset 512. It decodes to 2512-byte records of which
// two fields are used: the head checksum at 4 and the module name at 77.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

namespace twexc {
constexpr size_t kRecordSize = 2512;
constexpr size_t kHeadCrcOffset = 4;
constexpr size_t kNameOffset = 77;
constexpr size_t kNameCapacity = kRecordSize - kNameOffset;  // including the zero
constexpr size_t kProbeSize = 36;  // header bytes the reader needs
}  // namespace twexc

struct ExclusionEntry {
  uint32_t head_crc = 0;   // 0: any file
  std::string name;        // empty: any module name
};

// Builds a whole file image. Names longer than kNameCapacity - 1 are cut.
std::vector<uint8_t> BuildTwexcImage(const std::vector<ExclusionEntry>& entries);

// Parses a file image. Returns false when the magic or kind is wrong, the
// block is cut off or fails to decode, or it holds fewer than `count` whole
// records; entries is then left unchanged.
bool ParseTwexcImage(const uint8_t* file, size_t size, std::vector<ExclusionEntry>* entries);

}  // namespace qx
