/*
 * Builds and reads the exclusion file. BuildTwexcRecords lays out fixed-size zeroed records, and
 * BuildTwexcImage wraps an already compressed block in the fixed 512-byte header. ParseTwexcImage
 * checks the header, block bounds, decoded size and count before decoding. It then copies each
 * record's checksum and name into a fresh vector.
 */
#include "common/format/twexc_file.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "common/zq/zq_block.h"

namespace qx {

std::vector<uint8_t> BuildTwexcRecords(const std::vector<ExclusionEntry>& entries) {
  using namespace twexc;
  // Zero-filled, so every unused byte and each name's terminator are already zero.
  std::vector<uint8_t> records(entries.size() * kRecordSize, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* record = records.data() + i * kRecordSize;
    const uint32_t crc = entries[i].head_crc;
    // Written low byte first, whatever the host's byte order.
    for (int b = 0; b < 4; ++b) record[kHeadCrcOffset + b] = static_cast<uint8_t>(crc >> (8 * b));
    // Names of 2435 bytes or more are cut to 2434, which leaves the record's last byte as the
    // zero.
    const size_t length = entries[i].name.size() < kNameCapacity ? entries[i].name.size() : kNameCapacity - 1;
    std::memcpy(record + kNameOffset, entries[i].name.data(), length);
  }
  return records;
}

std::vector<uint8_t> BuildTwexcImage(const std::vector<uint8_t>& block, int32_t count) {
  using namespace pest_file;
  std::vector<uint8_t> image;
  image.reserve(kHeaderSize + block.size());
  ByteWriter w(&image);
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(CheckValue(block.data(), block.size()));
  w.U32(static_cast<uint32_t>(block.size()));
  // Each Zeros call pads from the current length up to the next fixed offset. That is 8 bytes
  // after the length word to reach the version at 20, then 476 after the count to reach 512.
  w.Zeros(kVersionOffset - w.size());
  w.U64(kVersionMarker);
  w.U32(kKindKeyloggerExclusions);
  w.I32(count);
  w.Zeros(kHeaderSize - w.size());
  w.Bytes(block.data(), block.size());
  return image;
}

bool ParseTwexcImage(const uint8_t* file, size_t size, std::vector<ExclusionEntry>* entries,
                     size_t max_decoded) {
  using namespace twexc;
  // A null file is treated as empty, so the probe check rejects it before any read.
  if (file == nullptr) size = 0;
  ByteReader header(file, size);
  if (size < kProbeSize) return false;
  if (std::memcmp(file, pest_file::kMagic, sizeof pest_file::kMagic) != 0 ||
      header.U8At(pest_file::kKindOffset) != kKindByte) {
    return false;
  }
  const uint32_t block_length = header.U32At(pest_file::kBlockLengthOffset);
  if (!header.Has(pest_file::kHeaderSize, block_length)) return false;
  const uint8_t* block = file + pest_file::kHeaderSize;

  const uint32_t decoded_size = zq::DecodedSize(block, block_length);
  if (decoded_size == 0 || decoded_size > max_decoded) return false;
  const int32_t count = header.I32At(pest_file::kCountOffset);
  // Keeps every record read below inside the decoded data. A 10048-byte decode allows counts 0 to
  // 4.
  if (count < 0 || static_cast<uint32_t>(count) > decoded_size / kRecordSize) return false;

  // Allocated without being filled, so a hostile size costs no memory.
  pest_file::DecodedBlock data;
  if (!data.Allocate(decoded_size)) return false;
  if (zq::Decode(block, block_length, data.data(), data.size()) != decoded_size) return false;

  std::vector<ExclusionEntry> parsed(static_cast<size_t>(count));
  ByteReader records(data.data(), data.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const size_t start = i * kRecordSize;
    parsed[i].head_crc = records.U32At(start + kHeadCrcOffset);
    const char* name = reinterpret_cast<const char*>(data.data() + start + kNameOffset);
    // The name field runs exactly to the record's end (77 + 2435 = 2512), so the search never
    // crosses into the next record.
    const void* zero = std::memchr(name, 0, kNameCapacity);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - name) : kNameCapacity;
    parsed[i].name.assign(name, length);
  }
  // Entries are replaced only here, after every check has passed.
  entries->swap(parsed);
  return true;
}

}  // namespace qx
