// Bounded little-endian reading and writing of byte buffers. Every binary
// layout of the suite is read and written through these two classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Reads fixed-width little-endian integers from a buffer it does not own. A
// read past the end yields 0 and clears ok() for good (a sticky flag), so a
// parser can read a whole header and test once.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t U8At(size_t offset);
  uint16_t U16At(size_t offset);
  uint32_t U32At(size_t offset);
  int32_t I32At(size_t offset) { return static_cast<int32_t>(U32At(offset)); }
  uint64_t U64At(size_t offset);

  // True when n bytes starting at offset lie inside the buffer.
  bool Has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }

  // Finds the zero-terminated text that starts at offset, looking at no more
  // than `limit` bytes and never past the end. On success sets text and its
  // length (without the zero) and returns true; returns false when no zero
  // byte lies in that range. Does not touch ok().
  bool TextAt(size_t offset, size_t limit, const char** text, size_t* length) const;

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool ok_ = true;
};

// Appends little-endian integers to a growing byte vector and patches
// fields at known offsets.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>* out) : out_(out) {}

  void U8(uint8_t v) { out_->push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v);
  void Bytes(const void* p, size_t n);
  // Writes the text and its terminating zero byte.
  void CString(const std::string& s);
  void Zeros(size_t n) { out_->insert(out_->end(), n, 0); }

  // Overwrites 4 bytes at an offset that is already written (a programming
  // error otherwise: asserted, and ignored in release builds).
  void PatchU32(size_t offset, uint32_t v);

  size_t size() const { return out_->size(); }

 private:
  std::vector<uint8_t>* out_;
};

}  // namespace qx
