// Fuzz target: the "ZQ" block decoder on arbitrary bytes. The output area is
// allocated with exactly the room passed to Decode(), so AddressSanitizer
// catches any write past it. Up to 1 MiB it is D bytes; a larger D gets a
// smaller area, which the decoder must refuse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/zq/zq_block.h"

namespace {

constexpr uint32_t kMaxOutput = uint32_t{1} << 20;

uint32_t StoredChecksum(const uint8_t* block) {
  const uint8_t* p = block + qx::zq::kChecksumOffset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t decoded = qx::zq::DecodedSize(data, size);
  const size_t capacity = std::max<size_t>(1, std::min(decoded, kMaxOutput));
  const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  const uint32_t result = qx::zq::Decode(data, size, out.get(), capacity);
  if (result == 0) return 0;
  // Success means exactly D bytes, room for them, and a matching checksum.
  if (result != decoded || capacity < decoded) std::abort();
  const uint32_t checksum = StoredChecksum(data);
  if (checksum != 0 && qx::zq::BlockChecksum(out.get(), result) != checksum) std::abort();
  return 0;
}
