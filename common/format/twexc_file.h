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
constexpr uint8_t kKindByte = 2;   // at the header's kind offset (28)
}  // namespace twexc

struct ExclusionEntry {
  uint32_t head_crc = 0;   // 0: any file
  std::string name;        // empty: any module name
};

// The decoded form of the entries: one kRecordSize record each, the head
// checksum at kHeadCrcOffset, the name and its zero at kNameOffset, every other
// byte zero. Names longer than kNameCapacity - 1 are cut.
std::vector<uint8_t> BuildTwexcRecords(const std::vector<ExclusionEntry>& entries);

// Builds a whole file image around an already compressed block (normally
// the compressed BuildTwexcRecords): magic, the check value of the block at 4
// (which no reader tests), the block's length at 8, the version marker, kind 2
// at 28 and count at 32; every other header byte zero; the block unscrambled at
// 512.
std::vector<uint8_t> BuildTwexcImage(const std::vector<uint8_t>& block, int32_t count);

// Parses a file image of size bytes. Returns true and replaces *entries with
// the first `count` records on success. Returns false, leaving *entries
// unchanged, when: the file is shorter than kProbeSize; the magic is not
// "PEST" or the kind byte is not 2; the file is shorter than 512 plus the block
// length; the block has decoded size 0, or one above max_decoded; the count is
// negative or more than the whole records the block holds; the block does not
// decode. The check value is not tested. A name with no zero inside its record
// ends at the record's end. Never reads outside the size bytes.
bool ParseTwexcImage(const uint8_t* file, size_t size, std::vector<ExclusionEntry>* entries,
                     size_t max_decoded = SIZE_MAX);

}  // namespace qx
