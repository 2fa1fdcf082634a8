// SHA-256 (FIPS 180-4): the digest that identifies a quarantined file's
// exact bytes, so that a restore can prove it gives back what was taken.
// Not a secret-keyed or constant-time implementation; it checks integrity
// only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental hashing: Update any number of times, then Finish once.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t n);
  // The digest of everything given so far; the object must not be used again.
  Sha256Digest Finish();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t total_bytes_ = 0;
};

Sha256Digest Sha256Of(const void* data, size_t n);

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);
// Reads 64 hexadecimal digits (either case); false for anything else.
bool ParseSha256Hex(const std::string& text, Sha256Digest* digest);

}  // namespace qx
