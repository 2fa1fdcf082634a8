// The read-only view of a module file that the keyboard-hook heuristic
// searches: the search range taken from the PE header's image size and the
// module's export name found through the section table. Everything here works
// on the bytes present and never reads outside them, whatever the headers
// claim; opening and mapping the file is the platform side's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::tapwatch {

namespace pe {
constexpr size_t kNewHeaderPointer = 0x3C;  // 32-bit file offset of "PE\0\0"
constexpr size_t kHeaderProbe = 224;        // bytes at that offset that must lie in the file
constexpr size_t kSectionCountOffset = 6;   // from the signature, 16-bit
constexpr size_t kOptionalSizeOffset = 20;  // from the signature, 16-bit
constexpr size_t kOptionalHeaderOffset = 24;
constexpr size_t kSizeOfImageOffset = 0x50;  // from the signature, 32-bit
constexpr size_t kExportEntryOffset = 0x78;  // from the signature, 32-bit address
// The 64-bit optional header (magic 0x20B at the optional header's start)
// has wider fields before its data directories, so its export entry sits
// further on; the 64-bit build meets such modules in its own process.
constexpr uint16_t kOptionalMagic64 = 0x20B;
constexpr size_t kExportEntryOffset64 = 0x88;
constexpr size_t kExportNameField = 12;      // within the export directory
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSectionAddressOffset = 12;  // virtual address
constexpr size_t kSectionRawOffset = 20;      // raw-data file offset
}  // namespace pe

// A byte-sequence search: true when the pattern occurs within the first
// `length` bytes at `data`. Implementations must not read outside that range.
// An empty pattern occurs nowhere.
class ByteSearch {
 public:
  virtual ~ByteSearch() = default;
  virtual bool Contains(const uint8_t* data, size_t length, const uint8_t* pattern,
                        size_t pattern_length) const = 0;
};

// The portable default: a plain forward search.
class DefaultByteSearch : public ByteSearch {
 public:
  bool Contains(const uint8_t* data, size_t length, const uint8_t* pattern,
                size_t pattern_length) const override;
};

// A module file's bytes (not owned) and what the heuristic asks of them.
class MappedImage {
 public:
  MappedImage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The number of bytes to search: the header's SizeOfImage, but no more than
  // the bytes present. When the file is too short to hold the pointer at 0x3C
  // or the SizeOfImage field it points to, every byte present is searched.
  size_t SearchLength() const;

  // True when the pattern occurs within SearchLength() bytes.
  bool Contains(const ByteSearch& search, const void* pattern, size_t length) const;

  // The NUL-terminated name the export directory points to. False (and *name
  // untouched) when the file is not "MZ" ... "PE\0\0", has no export
  // directory, its section table does not lie wholly in the file, or the
  // directory or the name (with its terminating zero) is not inside the file.
  bool ExportName(std::string* name) const;

 private:
  // Turns an image-relative address into a file offset through the section
  // table; false when the table or the result lies outside the file.
  bool AddressToOffset(uint32_t pe, uint32_t address, uint64_t* offset) const;

  const uint8_t* data_;
  size_t size_;
};

}  // namespace qx::tapwatch
