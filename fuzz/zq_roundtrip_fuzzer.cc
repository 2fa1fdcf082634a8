// Fuzz target: "ZQ" encode then decode must give back the input. The first
// byte picks the level (1..9) and whether the block carries a checksum; the
// rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/zq/zq_block.h"
#include "common/zq/zq_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  qx::zq::EncodeOptions options;
  options.level = 1 + data[0] % 9;
  options.checksum = (data[0] / 9) % 2 == 0;
  const uint8_t* input = data + 1;
  const size_t n = size - 1;

  const std::vector<uint8_t> block = qx::zq::Encode(input, n, options);
  if (qx::zq::DecodedSize(block.data(), block.size()) != n) std::abort();
  const size_t capacity = n == 0 ? 1 : n;
  const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  const uint32_t result = qx::zq::Decode(block.data(), block.size(), out.get(), n);
  if (n == 0) {
    if (result != 0) std::abort();  // a block of 0 bytes decodes to 0, as for every D of 0
    return 0;
  }
  if (result != n || std::memcmp(out.get(), input, n) != 0) std::abort();
  return 0;
}
