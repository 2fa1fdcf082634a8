// Encoder for the "ZQ" compressed block. Used by the data-file tool, the tests
// and the benchmarks; the deliverables only decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::zq {

struct EncodeOptions {
  // Store the checksum of the decoded data in the header (0 = none). Should
  // the checksum itself come out as 0, the block reads as one without.
  bool checksum = true;
  // 1 (fast, greedy) .. 9 (slowest, best parse); values outside are clamped.
  int level = 9;
};

// Returns a whole block (header and bit stream) that Decode() turns back into
// exactly these n bytes (data may be null when n is 0). Returns an empty
// vector when n does not fit in 32 bits. Throws std::bad_alloc only.
// Thread-safe: the encoder keeps no state between calls.
std::vector<uint8_t> Encode(const uint8_t* data, size_t n, const EncodeOptions& options = {});

}  // namespace qx::zq
