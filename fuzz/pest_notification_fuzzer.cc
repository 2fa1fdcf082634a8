// Fuzz target for the notification pipe's client side: any bytes a pipe
// answer may carry, decoded as a PestNotification record. Only a record of
// exactly the record's size decodes, and its texts stay inside their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memcheck/pest_notification.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read one byte past the end is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  qx::memcheck::DecodedNotification out;
  const bool ok = qx::memcheck::DecodeNotification(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &out);
  if (ok != (size == qx::memcheck::kNotificationSize)) std::abort();
  if (ok && (out.pest_name.size() >= size || out.path.size() >= size)) std::abort();
  return 0;
}
