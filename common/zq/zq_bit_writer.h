// Writes the "ZQ" bit stream: bits fill 32-bit words from the most significant
// end, and every finished word is appended little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace qx::zq {

class BitWriter {
 public:
  // Appends to *out, which must outlive the writer.
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Appends the low n bits of value (1 <= n <= 32), most significant first.
  void Put(uint32_t value, unsigned n) {
    pending_ = (pending_ << n) | (value & ((uint64_t{1} << n) - 1));
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      StoreWord(static_cast<uint32_t>(pending_ >> count_));
    }
  }

  // Appends a gamma number (value >= 2): the digits after the leading 1, each
  // followed by a continue bit that is 0 only after the last.
  void PutGamma(uint32_t value) {
    int top = 31;
    while ((value >> top) == 0) --top;
    for (int i = top - 1; i >= 0; --i) Put((((value >> i) & 1) << 1) | (i > 0 ? 1 : 0), 2);
  }

  // Stores the last, partly filled word with its unused low bits 0.
  void Finish() {
    if (count_ == 0) return;
    StoreWord(static_cast<uint32_t>(pending_ << (32 - count_)));
    count_ = 0;
  }

 private:
  void StoreWord(uint32_t word) {
    for (int i = 0; i < 4; ++i) out_->push_back(static_cast<uint8_t>(word >> (8 * i)));
  }

  std::vector<uint8_t>* out_;
  uint64_t pending_ = 0;  // the low count_ bits are not stored yet
  unsigned count_ = 0;
};

}  // namespace qx::zq
