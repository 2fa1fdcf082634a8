// A small writer of PE module images for tests: DOS header, "PE\0\0", file
// and optional headers with the fields the detector reads, a section table,
// an export directory and its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tapwatch/mapped_image.h"

namespace qx::tapwatch::testing {

struct PeSection {
  uint32_t virtual_address = 0;
  uint32_t raw_offset = 0;
};

struct PeSpec {
  uint32_t pe_offset = 0x80;
  uint32_t size_of_image = 0;  // 0: the image's length
  uint16_t optional_size = 0xE0;
  std::vector<PeSection> sections = {{0x1000, 0x400}};
  uint32_t export_address = 0x1000;  // 0: no export directory
  uint32_t name_address = 0x1100;
  std::string name = "hookdll.dll";
  size_t length = 0x800;
  std::string extra;  // bytes written at 0x600 (searched text)
  bool wide = false;  // a 64-bit optional header (magic 0x20B)
};

// Writes bytes at an offset, growing the image as needed.
inline void Put(std::vector<uint8_t>* image, size_t offset, const void* data, size_t n) {
  if (image->size() < offset + n) image->resize(offset + n);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) (*image)[offset + i] = p[i];
}
inline void Put32(std::vector<uint8_t>* image, size_t offset, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  Put(image, offset, b, 4);
}
inline void Put16(std::vector<uint8_t>* image, size_t offset, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Put(image, offset, b, 2);
}

// The default spec maps address 0x1000 to file offset 0x400, so the export
// directory lies at 0x400 and the name at 0x500.
inline std::vector<uint8_t> BuildPeImage(const PeSpec& spec) {
  std::vector<uint8_t> image(spec.length, 0);
  Put(&image, 0, "MZ", 2);
  Put32(&image, pe::kNewHeaderPointer, spec.pe_offset);
  const size_t pe = spec.pe_offset;
  Put(&image, pe, "PE\0\0", 4);
  Put16(&image, pe + pe::kSectionCountOffset, static_cast<uint16_t>(spec.sections.size()));
  Put16(&image, pe + pe::kOptionalSizeOffset, spec.optional_size);
  if (spec.wide) Put16(&image, pe + pe::kOptionalHeaderOffset, pe::kOptionalMagic64);
  Put32(&image, pe + (spec.wide ? pe::kExportEntryOffset64 : pe::kExportEntryOffset), spec.export_address);
  size_t table = pe + pe::kOptionalHeaderOffset + spec.optional_size;
  for (const PeSection& s : spec.sections) {
    Put32(&image, table + pe::kSectionAddressOffset, s.virtual_address);
    Put32(&image, table + pe::kSectionRawOffset, s.raw_offset);
    table += pe::kSectionHeaderSize;
  }
  // Directory and name go through the last section starting at or below
  // their address; addresses outside every section are left to the test.
  const auto to_offset = [&spec](uint32_t address, size_t* offset) {
    const PeSection* hit = nullptr;
    for (const PeSection& s : spec.sections) {
      if (s.virtual_address <= address) hit = &s;
    }
    if (hit == nullptr) return false;
    *offset = address - hit->virtual_address + hit->raw_offset;
    return true;
  };
  size_t directory = 0;
  size_t name = 0;
  if (spec.export_address != 0 && to_offset(spec.export_address, &directory) &&
      to_offset(spec.name_address, &name)) {
    Put32(&image, directory + pe::kExportNameField, spec.name_address);
    Put(&image, name, spec.name.c_str(), spec.name.size() + 1);
  }
  if (!spec.extra.empty()) Put(&image, 0x600, spec.extra.data(), spec.extra.size());
  if (image.size() < spec.length) image.resize(spec.length);
  Put32(&image, pe + pe::kSizeOfImageOffset,
        spec.size_of_image != 0 ? spec.size_of_image : static_cast<uint32_t>(image.size()));
  return image;
}

}  // namespace qx::tapwatch::testing
