/*
 * Decodes and builds PEST data-file images. DecodeImage checks the magic, the version marker
 * (early or late, by CheckOrder), the minimum size and the check value over the stored body. It
 * then descrambles a copy of the body and lets the ZQ decoder fill a DecodedBlock sized by the
 * block's declared length. BuildImage writes the header, appends and scrambles the block, then
 * patches in the check value. Because CheckValue always covers the scrambled bytes, the reader
 * tests it before descrambling and the writer computes it only after scrambling.
 */
#include "common/format/pest_file.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "common/base/byte_io.h"
#include "common/base/crc32.h"
#include "common/zq/zq_block.h"

namespace qx {

// Any code outside the DatCode enumerators, such as 7, falls to the default.
const char* DatCodeMeaning(int32_t code) {
  switch (code) {
    case kDatOk:
      return "ok";
    case kDatCannotOpen:
      return "file cannot be opened";
    case kDatCorrupt:
      return "corrupt";
    case kDatIncompatible:
      return "not compatible";
    case kDatOutOfMemory:
      return "out of memory";
    case kDatWrongMagic:
      return "wrong magic";
    default:
      return "unknown code";
  }
}

namespace pest_file {
namespace {

bool HasMagic(const uint8_t* file, size_t size) {
  // The size test runs first, so memcmp never reads past a file shorter than 4 bytes; kMagicOffset
  // is 0, so 4 bytes are enough.
  return size >= sizeof kMagic && std::memcmp(file + kMagicOffset, kMagic, sizeof kMagic) == 0;
}

// Allocates n bytes. A size the vector cannot even represent (possible in a
// 32-bit build, where a 4 GiB block is beyond max_size) is treated like a
// failed allocation.
bool TryResize(std::vector<uint8_t>* v, size_t n) {
  try {
    v->resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

bool DecodedBlock::Allocate(size_t n) {
  // Old content is dropped first, so a failed allocation leaves the block empty.
  clear();
  // new[] of a scalar type without an initialiser leaves the bytes
  // untouched: the pages are committed only as the decoder writes them.
  bytes_.reset(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (!bytes_) return false;
  size_ = n;
  return true;
}

bool operator==(const DecodedBlock& a, const DecodedBlock& b) {
  // Empty blocks compare equal without calling memcmp, since a cleared block's data() is null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool operator==(const DecodedBlock& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void Scramble(uint8_t* body, size_t n) {
  if (n == 0) return;
  body[0] ^= kKey1;
  // Each stored byte adds the previous stored byte, so changing one plain byte changes every
  // stored byte after it.
  for (size_t i = 1; i < n; ++i) body[i] = static_cast<uint8_t>((body[i] ^ kKey2) + body[i - 1]);
}

void Descramble(uint8_t* body, size_t n) {
  if (n == 0) return;
  // Each byte depends on its stored predecessor, so walk keeping that byte
  // before it is overwritten.
  uint8_t previous = body[0];
  body[0] ^= kKey1;
  for (size_t i = 1; i < n; ++i) {
    const uint8_t stored = body[i];
    // This undoes Scramble in reverse order: subtract the previous stored byte, then XOR. For
    // example, with previous A7 and stored E4, E4-A7 = 3D and 3D^3D = 00.
    body[i] = static_cast<uint8_t>(static_cast<uint8_t>(stored - previous) ^ kKey2);
    previous = stored;
  }
}

uint32_t CheckValue(const uint8_t* body, size_t n) { return Crc32(body, n) ^ kCheckMask; }

int32_t DecodeImage(const uint8_t* file, size_t size, CheckOrder order, Decoded* out,
                    size_t max_decoded) {
  // Cleared first so that every failing return leaves out empty with record_count 0.
  out->data.clear();
  out->record_count = 0;
  // A null buffer counts as an empty file and so fails the magic test with kDatWrongMagic.
  if (file == nullptr) size = 0;

  ByteReader header(file, size);
  if (!HasMagic(file, size)) return kDatWrongMagic;
  if (order == CheckOrder::kLoader) {
    // Needs bytes 20..27. A file of 4 to 27 bytes with the magic is kDatCorrupt here, before the
    // minimum-size test.
    if (!header.Has(kVersionOffset, 8)) return kDatCorrupt;
    if (header.U64At(kVersionOffset) != kVersionMarker) return kDatIncompatible;
  }
  if (size < kMinFileSize) return kDatCorrupt;

  const uint8_t* stored_body = file + kHeaderSize;
  const size_t body_size = size - kHeaderSize;
  // The check covers the stored, still scrambled body, so a damaged body is rejected before any
  // copy or allocation.
  if (CheckValue(stored_body, body_size) != header.U32At(kCheckOffset)) return kDatCorrupt;

  std::vector<uint8_t> body;
  if (!TryResize(&body, body_size)) return kDatOutOfMemory;
  // Descrambling works on a copy because the caller's buffer is const.
  std::memcpy(body.data(), stored_body, body_size);
  Descramble(body.data(), body.size());

  // A zero result covers both a body that is not a ZQ block and a block that declares no data.
  const uint32_t decoded_size = zq::DecodedSize(body.data(), body.size());
  if (decoded_size == 0) return kDatCorrupt;
  // Tested before allocating, so a caller's limit turns a large claimed size into kDatOutOfMemory
  // without touching memory.
  if (decoded_size > max_decoded) return kDatOutOfMemory;
  DecodedBlock data;
  if (!data.Allocate(decoded_size)) return kDatOutOfMemory;
  // A shorter result means the stream ended early or failed inside the block.
  if (zq::Decode(body.data(), body.size(), data.data(), data.size()) != decoded_size) {
    return kDatCorrupt;
  }

  // In verify order the marker is tested only after a full decode, so a damaged body with a wrong
  // marker fails earlier as kDatCorrupt.
  if (order == CheckOrder::kVerify && header.U64At(kVersionOffset) != kVersionMarker) {
    return kDatIncompatible;
  }
  out->data = std::move(data);
  out->record_count = header.I32At(kCountOffset);
  return kDatOk;
}

std::vector<uint8_t> BuildImage(const std::vector<uint8_t>& block, int32_t record_count, uint32_t kind) {
  std::vector<uint8_t> image;
  image.reserve(kHeaderSize + block.size());
  ByteWriter w(&image);
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(0);                                       // check value, patched below
  w.U32(static_cast<uint32_t>(block.size()));     // block length
  // Zero-fills bytes 12..19 up to the marker; after the kind and count at 28 and 32, zeros run to
  // byte 512.
  w.Zeros(kVersionOffset - w.size());
  w.U64(kVersionMarker);
  w.U32(kind);
  w.I32(record_count);
  w.Zeros(kHeaderSize - w.size());
  w.Bytes(block.data(), block.size());
  // Only the appended block is scrambled; the check value is then computed over the scrambled
  // bytes, matching what DecodeImage tests.
  Scramble(image.data() + kHeaderSize, block.size());
  w.PatchU32(kCheckOffset, CheckValue(image.data() + kHeaderSize, block.size()));
  return image;
}

}  // namespace pest_file
}  // namespace qx
