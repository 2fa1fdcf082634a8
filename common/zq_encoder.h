// Encoder for the "ZQ" compressed block. Used by the data-file tool, the tests
// and the benchmarks; the deliverables only decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::zq {

struct EncodeOptions {
  // Store the checksum of the decoded data in the header (0 = none).
  bool checksum = true;
  // 1 (fast, greedy) .. 9 (slowest, best parse).
  int level = 9;
};

// Returns a whole block (header and bit stream) that Decode() turns back into
// exactly these n bytes. n must fit in 32 bits. Throws std::bad_alloc only.
std::vector<uint8_t> Encode(const uint8_t* data, size_t n, const EncodeOptions& options = {});

}  // namespace qx::zq
