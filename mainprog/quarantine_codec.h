// The form a quarantined file's bytes take on disk: a 64-byte header and the
// original bytes scrambled with a position-dependent key stream, so no
// scanner (ours included) finds the pest's signature in the quarantine and
// nothing can run it. Reversible; the header carries the original size and
// SHA-256, which every restore checks before it writes anything back.
//
// Header (little-endian, docs/quarantine.md):
//   0  8  magic "QXQUAR01"
//   8  8  original size in bytes
//  16 32  SHA-256 of the original bytes
//  48 16  zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/base/sha256.h"

namespace qx::mainprog {

constexpr char kQuarantineMagic[] = "QXQUAR01";
constexpr size_t kMagicSize = 8;
constexpr size_t kSizeOffset = 8;
constexpr size_t kDigestOffset = 16;
constexpr size_t kHeaderSize = 64;
static_assert(kDigestOffset + 32 <= kHeaderSize, "the digest fits the header");
// Files above this size are not quarantined (nothing is moved); the limit
// also bounds every restore, whatever a header claims.
constexpr uint64_t kMaxQuarantinedBytes = uint64_t{1} << 30;

struct QuarantineHeader {
  uint64_t size = 0;
  Sha256Digest digest{};
};

std::vector<uint8_t> EncodeHeader(const QuarantineHeader& header);
// False for a wrong magic, fewer than kHeaderSize bytes, non-zero reserved
// bytes or a size above kMaxQuarantinedBytes.
bool DecodeHeader(const uint8_t* data, size_t size, QuarantineHeader* header);

// Scrambles (or unscrambles: the same operation) n bytes in place that sit at
// `offset` of the body. Pieces of any size give the same result as one call.
void ScrambleBody(uint64_t offset, uint8_t* data, size_t n);

enum class CodecResult {
  kOk,
  kSourceUnreadable,  // the file to quarantine cannot be opened or read
  kTooLarge,          // above kMaxQuarantinedBytes
  kTargetUnwritable,  // the quarantine file or restored file cannot be written
  kStoredUnreadable,  // the quarantine file is missing or cannot be read
  kDamaged,           // bad header, wrong length, or the SHA-256 differs
};

// Writes `source`'s bytes in quarantine form to `target` (created new, never
// replaced), synced to the disk. Fills `header` with the source's size and
// SHA-256. On failure a partly written target is removed.
CodecResult EncodeFile(const std::string& source, const std::string& target, QuarantineHeader* header);

// The SHA-256 and size of a plain file, read in bounded pieces; false when it
// cannot be read or is above kMaxQuarantinedBytes.
bool HashFile(const std::string& path, QuarantineHeader* facts);

// Writes the original bytes of quarantine file `stored` to `target`. They go
// to `target` + ".qxpart" first; only when the length and SHA-256 equal both
// `expected` and the stored header are they renamed onto `target` (which is
// replaced when there). On any failure `target` is untouched and the part
// file removed.
CodecResult DecodeFile(const std::string& stored, const std::string& target, const QuarantineHeader& expected);

}  // namespace qx::mainprog
