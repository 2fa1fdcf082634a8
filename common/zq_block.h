// The "ZQ" compressed block: a 10-byte header ("ZQ", decoded size D, checksum)
// followed by a bit stream of 32-bit little-endian words holding literals and
// back-references. This header is the decoder that every loader uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::zq {

constexpr size_t kHeaderSize = 10;
constexpr size_t kSizeOffset = 2;
constexpr size_t kChecksumOffset = 6;

// D from the header: 0 when block is null, shorter than the header or does
// not start with "ZQ".
uint32_t DecodedSize(const uint8_t* block, size_t block_len);

// Checksum of n decoded bytes as the block header stores it (0 when n < 4).
uint32_t BlockChecksum(const uint8_t* data, size_t n);

// Decodes the block (block_len bytes of input) into out, which holds
// out_capacity bytes. Returns D on success. Returns 0 when the block has no
// "ZQ" signature, when out_capacity < D, when the checksum does not match, or
// when the stream is malformed: it would write past D bytes, copy from before
// the start of the output, read past the end of the input, emit a literal
// before any literal-mode command, use an offset width of 0 or above 31, or
// end with a position other than D. Never reads or writes out of bounds,
// whatever the input. Thread-safe; no allocation.
uint32_t Decode(const uint8_t* block, size_t block_len, uint8_t* out, size_t out_capacity);

}  // namespace qx::zq
