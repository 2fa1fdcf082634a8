// The "ZQ" compressed block: a 10-byte header ("ZQ", decoded size D, checksum)
// followed by a bit stream of 32-bit little-endian words holding literals and
// back-references (token grammar in zq_format.h). This header is the decoder
// that every loader uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::zq {

// Header layout (integers little-endian): "ZQ", D, checksum (0 = none).
constexpr size_t kHeaderSize = 10;
constexpr size_t kSizeOffset = 2;
constexpr size_t kChecksumOffset = 6;

// D from the header: 0 when block is null, shorter than the header or does
// not start with "ZQ".
uint32_t DecodedSize(const uint8_t* block, size_t block_len);

// Checksum of n decoded bytes as the block header stores it (0 when n < 4):
// the bytes read as 32-bit little-endian words from offset 0 in steps of 4,
// plus, when n is not a multiple of 4, the word at n - 4; for each word w,
// sum += w, then sum ^= rotl(w, 1) + 1 (all modulo 2^32).
uint32_t BlockChecksum(const uint8_t* data, size_t n);

// Decodes the block (block_len bytes of input) into out, which holds
// out_capacity bytes. Returns D on success. Returns 0 when the block has no
// "ZQ" signature, when D is 0, when out_capacity < D, when the header carries
// a checksum (non-zero) that does not match the D decoded bytes, or when the
// stream is malformed: it would write past D bytes, copy from before the
// start of the output or from distance 0, read a word that the input does
// not wholly hold, emit a literal before any literal-mode command, use an
// explicit distance while the offset width is 0 or above 31, hold a gamma
// number above 2^32 - 1, or end anywhere but exactly at D bytes. Never reads
// or writes out of bounds, whatever the input; writes nothing at or past
// out + D. On failure out[0, D) holds unspecified bytes. Thread-safe; no
// allocation (about 4.2 KiB of stack).
uint32_t Decode(const uint8_t* block, size_t block_len, uint8_t* out, size_t out_capacity);

}  // namespace qx::zq
