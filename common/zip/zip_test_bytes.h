// For tests: reading and patching the bytes of archives written by WriteZip
// (no comments, no data descriptors, no ZIP64 records), to make the damaged
// and hostile archives the tests need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::zip_test {

// Record sizes and field offsets of the ZIP layout.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndEntriesOnDisk = 8;
constexpr size_t kEndEntries = 10;
constexpr size_t kEndDirectorySize = 12;
constexpr size_t kEndDirectoryOffset = 16;
constexpr size_t kCentralSize = 46;
constexpr size_t kCentralCrc = 16;
constexpr size_t kCentralCompressedSize = 20;
constexpr size_t kCentralSize32 = 24;
constexpr size_t kCentralNameLength = 28;
constexpr size_t kCentralLocalOffset = 42;
constexpr size_t kLocalSize = 30;
constexpr size_t kLocalCrc = 14;
constexpr size_t kLocalCompressedSize = 18;
constexpr size_t kLocalNameLength = 26;

inline uint32_t U16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
inline void PutU16(std::string* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(std::string* b, size_t at, uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

// Where the pieces of entry `index` lie.
struct EntryLayout {
  size_t local_header;
  size_t data;       // first byte of the stored (compressed) data
  size_t data_size;  // compressed size
  size_t central_header;
  size_t central_length;  // the whole record: fixed part, name, extra, comment
};

inline EntryLayout Locate(const std::string& archive, uint32_t index) {
  const size_t end_record = archive.size() - kEndRecordSize;
  size_t central = U32(archive, end_record + kEndDirectoryOffset);
  auto record_length = [&](size_t at) {
    return kCentralSize + U16(archive, at + 28) + U16(archive, at + 30) + U16(archive, at + 32);
  };
  for (uint32_t i = 0; i < index; ++i) central += record_length(central);
  EntryLayout layout;
  layout.central_header = central;
  layout.central_length = record_length(central);
  layout.local_header = U32(archive, central + kCentralLocalOffset);
  layout.data = layout.local_header + kLocalSize + U16(archive, layout.local_header + kLocalNameLength) +
                U16(archive, layout.local_header + 28);
  layout.data_size = U32(archive, central + kCentralCompressedSize);
  return layout;
}

// Sets the CRC of entry `index` in both its headers.
inline void SetCrc(std::string* archive, uint32_t index, uint32_t crc) {
  const EntryLayout layout = Locate(*archive, index);
  PutU32(archive, layout.local_header + kLocalCrc, crc);
  PutU32(archive, layout.central_header + kCentralCrc, crc);
}

// The archive with `copies` more directory records after the last one, each
// a copy of entry `index`'s record: they all point at that entry's data.
inline std::string WithRepeatedRecord(const std::string& archive, uint32_t index, uint32_t copies) {
  const size_t end_record = archive.size() - kEndRecordSize;
  const EntryLayout layout = Locate(archive, index);
  const std::string record = archive.substr(layout.central_header, layout.central_length);
  std::string out = archive.substr(0, end_record);
  for (uint32_t i = 0; i < copies; ++i) out += record;
  std::string end = archive.substr(end_record);
  PutU16(&end, kEndEntriesOnDisk, U16(end, kEndEntriesOnDisk) + copies);
  PutU16(&end, kEndEntries, U16(end, kEndEntries) + copies);
  PutU32(&end, kEndDirectorySize, U32(end, kEndDirectorySize) + copies * static_cast<uint32_t>(record.size()));
  return out + end;
}

}  // namespace qx::zip_test
