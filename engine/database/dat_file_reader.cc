#include "engine/database/dat_file_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/base/byte_io.h"
#include "common/port/file_system.h"
#include "common/zq/zq_block.h"

namespace qx::engine {
namespace {

// Reads the whole file into *buffer; *size receives the bytes actually read
// (a file that shrank since its size was taken yields what is left).
int32_t ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>* buffer, size_t* size) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite,
                 port::Disposition::kOpenExisting)) {
    return kDatCannotOpen;
  }
  uint64_t size64 = 0;
  if (!file.Size(&size64)) return kDatCannotOpen;
  const size_t wanted = static_cast<uint32_t>(size64);  // the size is a 32-bit value
  buffer->reset(new (std::nothrow) uint8_t[wanted == 0 ? 1 : wanted]);
  if (!*buffer) return kDatOutOfMemory;
  size_t done = 0;
  while (done < wanted) {
    const int64_t n = file.Read(buffer->get() + done, wanted - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  *size = done;
  return kDatOk;
}

// Did the image pass every check made before the decoded block is allocated?
bool PassesChecksBeforeDecode(const uint8_t* image, size_t size) {
  using namespace pest_file;
  if (size < kMinFileSize || std::memcmp(image + kMagicOffset, kMagic, sizeof kMagic) != 0) return false;
  ByteReader header(image, size);
  if (header.U64At(kVersionOffset) != kVersionMarker) return false;
  const uint8_t* body = image + kHeaderSize;
  const size_t body_size = size - kHeaderSize;
  if (CheckValue(body, body_size) != header.U32At(kCheckOffset)) return false;
  // Each descrambled byte depends only on the stored bytes before it, so the
  // block header can be descrambled on its own.
  uint8_t block_header[zq::kHeaderSize];
  std::memcpy(block_header, body, sizeof block_header);
  Descramble(block_header, sizeof block_header);
  return zq::DecodedSize(block_header, sizeof block_header) != 0;
}

}  // namespace

DatReadResult ReadDatFile(const std::string& path, pest_file::CheckOrder order, pest_file::Decoded* out) {
  DatReadResult result;
  try {
    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    result.code = ReadWholeFile(path, &image, &size);
    if (result.code != kDatOk) return result;
    result.code = pest_file::DecodeImage(image.get(), size, order, out);
    if (result.code != kDatOk) {
      result.failed_in_decode = (result.code == kDatCorrupt || result.code == kDatOutOfMemory) &&
                                PassesChecksBeforeDecode(image.get(), size);
    }
  } catch (const std::bad_alloc&) {
    out->data.clear();
    result.code = kDatOutOfMemory;
    result.failed_in_decode = true;
  }
  return result;
}

int32_t VerifyDatFile(const std::string& path) {
  pest_file::Decoded decoded;
  return ReadDatFile(path, pest_file::CheckOrder::kVerify, &decoded).code;
}

}  // namespace qx::engine
