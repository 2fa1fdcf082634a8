/*
 * Implements the bounded little-endian reader and the appending writer. Each fixed-width read
 * first checks Has; on a miss it clears the sticky ok_ flag and yields 0. Wider values are built
 * byte by byte from the lowest address up, so the result does not depend on host byte order or
 * alignment. The writer only appends to the vector it was given, except PatchU32, which overwrites
 * four bytes already written.
 */
#include "common/base/byte_io.h"

#include <cassert>
#include <cstring>

namespace qx {

uint8_t ByteReader::U8At(size_t offset) {
  if (!Has(offset, 1)) {
    ok_ = false;
    return 0;
  }
  return data_[offset];
}

uint16_t ByteReader::U16At(size_t offset) {
  if (!Has(offset, 2)) {
    ok_ = false;
    return 0;
  }
  const uint8_t* p = data_ + offset;
  return static_cast<uint16_t>(p[0] | (static_cast<uint32_t>(p[1]) << 8));
}

uint32_t ByteReader::U32At(size_t offset) {
  if (!Has(offset, 4)) {
    ok_ = false;
    return 0;
  }
  const uint8_t* p = data_ + offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ByteReader::U64At(size_t offset) {
  if (!Has(offset, 8)) {
    ok_ = false;
    return 0;
  }
  // Both halves are in range once the 8-byte check has passed, so these inner reads cannot clear
  // ok_; bytes 01..08 give low 0x04030201 and high 0x08070605.
  const uint64_t low = U32At(offset);
  const uint64_t high = U32At(offset + 4);
  return low | (high << 32);
}

bool ByteReader::TextAt(size_t offset, size_t limit, const char** text, size_t* length) const {
  if (offset >= size_) return false;
  // Searches at most the smaller of the bytes left and limit: with 5 bytes, offset 3 and any limit
  // of 2 or more, only bytes 3 and 4 are scanned.
  const size_t room = size_ - offset < limit ? size_ - offset : limit;
  const void* zero = std::memchr(data_ + offset, 0, room);
  if (zero == nullptr) return false;
  *text = reinterpret_cast<const char*>(data_ + offset);
  *length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + offset));
  return true;
}

void ByteWriter::U16(uint16_t v) {
  out_->push_back(static_cast<uint8_t>(v));
  out_->push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out_->push_back(static_cast<uint8_t>(v >> shift));
}

void ByteWriter::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}

void ByteWriter::Bytes(const void* p, size_t n) {
  if (n == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  out_->insert(out_->end(), bytes, bytes + n);
}

void ByteWriter::CString(const std::string& s) {
  Bytes(s.data(), s.size());
  out_->push_back(0);
}

void ByteWriter::PatchU32(size_t offset, uint32_t v) {
  // The check subtracts after comparing the offset, so an offset near SIZE_MAX cannot wrap offset
  // + 4 past it.
  const bool inside = offset <= out_->size() && out_->size() - offset >= 4;
  assert(inside);
  if (!inside) return;
  uint8_t* p = out_->data() + offset;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qx
