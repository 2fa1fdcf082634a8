// The "PEST" data-file container shared by the signature database, the pest
// information database and the keylogger detector's exclusion file: a 512-byte
// header, then a body holding one compressed block, scrambled byte by byte and
// guarded by a check value (except in the exclusion file, which stores the
// block as it is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qx {

// Result codes of the loaders, as the engine reports them.
enum DatCode : int32_t {
  kDatOk = 0,
  kDatCannotOpen = 2,
  kDatCorrupt = 3,
  kDatIncompatible = 4,
  kDatOutOfMemory = 5,
  kDatWrongMagic = 6,
};

// Short English meaning of a code, for tools and logs.
const char* DatCodeMeaning(int32_t code);

namespace pest_file {

constexpr size_t kHeaderSize = 512;
constexpr size_t kMagicOffset = 0;
constexpr size_t kCheckOffset = 4;
constexpr size_t kBlockLengthOffset = 8;   // written by our tools; read only for kind 2
constexpr size_t kVersionOffset = 20;      // FILETIME: low half at 20, high at 24
constexpr size_t kKindOffset = 28;
constexpr size_t kCountOffset = 32;
constexpr uint8_t kMagic[4] = {'P', 'E', 'S', 'T'};

// Fixed constants of the data-file family; every writer uses the same values.
constexpr uint32_t kCheckMask = 0x71B9E2D4u;
constexpr uint8_t kKey1 = 0xA7;
constexpr uint8_t kKey2 = 0x3D;
constexpr uint64_t kVersionMarker = 126766944000000000ull;  // 2002-09-17 00:00 UTC

// File kinds written at offset 28. Only the exclusion file's reader checks it.
enum Kind : uint32_t {
  kKindSignatures = 1,
  kKindKeyloggerExclusions = 2,
  kKindPestInformation = 3,
};

// Smallest file that can hold a header and a block header.
constexpr size_t kMinFileSize = kHeaderSize + 10;

// Body scrambling: stored[0] = plain[0]^K1, stored[i] = (plain[i]^K2)+stored[i-1].
void Scramble(uint8_t* body, size_t n);
void Descramble(uint8_t* body, size_t n);

// Check value of a body as stored: CRC-32 of the stored bytes XOR kCheckMask.
uint32_t CheckValue(const uint8_t* body, size_t n);

// Which order the checks run in. The loaders test the version marker before
// the check value; the verifier tests it last, after decoding.
enum class CheckOrder { kLoader, kVerify };

// A decoded block. Its bytes are allocated at the full size without being
// filled first: a size claimed by a damaged or hostile header costs address
// space, not memory, until the decoder writes into it, and the decoder
// writes only inside it.
class DecodedBlock {
 public:
  // Replaces the content with n bytes of undefined value. False (and empty)
  // when they cannot be allocated.
  bool Allocate(size_t n);
  void clear() {
    bytes_.reset();
    size_ = 0;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

bool operator==(const DecodedBlock& a, const DecodedBlock& b);
bool operator==(const DecodedBlock& a, const std::vector<uint8_t>& b);
inline bool operator!=(const DecodedBlock& a, const DecodedBlock& b) { return !(a == b); }

struct Decoded {
  DecodedBlock data;           // the decoded block, D bytes
  int32_t record_count = 0;    // header field at offset 32 (signed)
};

// Checks and decodes a whole file image (size bytes; the buffer is copied,
// not changed). On success returns kDatOk and fills out. Otherwise returns the
// first failing code and leaves out empty. Nothing is read outside the size
// bytes of the file, whatever they hold.
//
// Loader order: fewer than 4 bytes or no "PEST" magic 6; a file too short to
// hold the version marker 3; a version marker other than kVersionMarker 4; a
// file shorter than kMinFileSize 3; check value mismatch 3; after
// descrambling, a body that is not a "ZQ" block or has decoded size 0 3; the
// decoded size cannot be allocated 5; the block does not decode 3.
// Verify order: the same without the early version test, which instead runs
// last, after a successful decode (4). So a damaged file with a wrong marker
// is 4 to the loader and 3 to the verifier.
//
// max_decoded bounds the decoded size a caller is willing to allocate; a
// larger one is reported as 5, as if the allocation had failed (fuzzers and
// tests use it; the loaders trust the size up to what the address space
// holds, which costs no memory: see DecodedBlock).
// Thread-safe: no state is shared between calls.
int32_t DecodeImage(const uint8_t* file, size_t size, CheckOrder order, Decoded* out,
                    size_t max_decoded = SIZE_MAX);

// Builds a whole file image around an already compressed block: the header
// (magic, check value, the block's length at 8, version marker, kind,
// record_count; every other header byte zero) and the scrambled block.
std::vector<uint8_t> BuildImage(const std::vector<uint8_t>& block, int32_t record_count, uint32_t kind);

}  // namespace pest_file
}  // namespace qx
