/*
 * Reads a PE module's bytes only through ByteReader's bounds checks. SearchLength takes the search
 * range from SizeOfImage, capped at the bytes present, and Contains hands that range to a
 * ByteSearch. ExportName checks the MZ and PE signatures and picks the 32- or 64-bit export slot.
 * It then turns the directory and name addresses into file offsets through AddressToOffset before
 * reading the zero-terminated name.
 */
#include "tapwatch/mapped_image.h"

#include <algorithm>
#include <cstring>

#include "common/base/byte_io.h"

namespace qx::tapwatch {

bool DefaultByteSearch::Contains(const uint8_t* data, size_t length, const uint8_t* pattern,
                                 size_t pattern_length) const {
  // An empty pattern, no data, or a pattern longer than the range is never found, so std::search
  // never runs on those.
  if (pattern_length == 0 || data == nullptr || pattern_length > length) return false;
  const uint8_t* end = data + length;
  return std::search(data, end, pattern, pattern + pattern_length) != end;
}

size_t MappedImage::SearchLength() const {
  ByteReader reader(data_, size_);
  const uint32_t pe = reader.U32At(pe::kNewHeaderPointer);
  // Summed in 64 bits, so a header pointer near 0xFFFFFFFF cannot wrap to a small offset; an
  // unreadable pointer or field falls back to searching the whole file.
  const uint64_t field = uint64_t{pe} + pe::kSizeOfImageOffset;
  if (!reader.ok() || !reader.Has(static_cast<size_t>(std::min<uint64_t>(field, SIZE_MAX)), 4)) {
    return size_;
  }
  const uint32_t image_size = reader.U32At(static_cast<size_t>(field));
  // E.g. SizeOfImage 0x700 in a 0x800-byte file gives 0x700, and 0x100000 gives 0x800.
  return static_cast<size_t>(std::min<uint64_t>(image_size, size_));
}

bool MappedImage::Contains(const ByteSearch& search, const void* pattern, size_t length) const {
  return search.Contains(data_, SearchLength(), static_cast<const uint8_t*>(pattern), length);
}

bool MappedImage::AddressToOffset(uint32_t pe, uint32_t address, uint64_t* offset) const {
  ByteReader reader(data_, size_);
  const uint16_t count = reader.U16At(pe + pe::kSectionCountOffset);
  const uint16_t optional_size = reader.U16At(pe + pe::kOptionalSizeOffset);
  if (!reader.ok()) return false;
  const uint64_t table = uint64_t{pe} + pe::kOptionalHeaderOffset + optional_size;
  const uint64_t table_bytes = uint64_t{count} * pe::kSectionHeaderSize;
  // table is compared first, so size_ - table cannot underflow.
  if (table > size_ || table_bytes > size_ - table) return false;  // the table runs out of the file
  uint64_t result = address;                                   // below the first section: itself
  // Sections are taken in table order, and the last one starting at or below the address is used.
  // E.g. address 0x1300 in a section at 0x1000 whose raw data starts at 0x400 maps to offset
  // 0x700.
  for (uint32_t i = 0; i < count; ++i) {
    const size_t header = static_cast<size_t>(table + uint64_t{i} * pe::kSectionHeaderSize);
    const uint32_t virtual_address = reader.U32At(header + pe::kSectionAddressOffset);
    if (i == 0 && address < virtual_address) break;
    if (virtual_address > address) break;  // the previous section holds it
    result = uint64_t{address} - virtual_address + reader.U32At(header + pe::kSectionRawOffset);
  }
  if (!reader.ok()) return false;
  *offset = result;
  return true;
}

bool MappedImage::ExportName(std::string* name) const {
  ByteReader reader(data_, size_);
  if (!reader.Has(0, 2) || data_[0] != 'M' || data_[1] != 'Z') return false;
  const uint32_t pe = reader.U32At(pe::kNewHeaderPointer);
  if (!reader.ok() || !reader.Has(pe, pe::kHeaderProbe)) return false;
  if (std::memcmp(data_ + pe, "PE\0\0", 4) != 0) return false;
  // The 64-bit optional header keeps its export entry 0x10 bytes further on.
  const bool wide = reader.U16At(pe + pe::kOptionalHeaderOffset) == pe::kOptionalMagic64;
  const uint32_t directory_address = reader.U32At(pe + (wide ? pe::kExportEntryOffset64 : pe::kExportEntryOffset));
  if (directory_address == 0) return false;
  uint64_t directory = 0;
  if (!AddressToOffset(pe, directory_address, &directory)) return false;
  if (directory > size_ || !reader.Has(static_cast<size_t>(directory), pe::kExportNameField + 4)) return false;
  const uint32_t name_address = reader.U32At(static_cast<size_t>(directory) + pe::kExportNameField);
  uint64_t name_offset = 0;
  if (!AddressToOffset(pe, name_address, &name_offset) || name_offset >= size_) return false;
  const char* text = nullptr;
  size_t length = 0;
  if (!reader.TextAt(static_cast<size_t>(name_offset), size_, &text, &length)) return false;
  name->assign(text, length);
  return true;
}

}  // namespace qx::tapwatch
