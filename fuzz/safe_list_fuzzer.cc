// Fuzz target for the keylogger detector's safe list "qxdkd.dat": any text
// read as the file. No value read may be 0 or -1 (the skipped ones), and
// what is read must come back unchanged through the file image a save writes
// (except the values 1 to 9: a line of one character is never read, so the
// format cannot hold them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tapwatch/safe_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<int32_t> values = qx::tapwatch::ParseSafeListText(text);
  for (int32_t value : values) {
    if (value == 0 || value == qx::tapwatch::kRemovedValue) std::abort();
  }
  std::vector<int32_t> kept;
  for (int32_t value : values) {
    if (value < 1 || value > 9) kept.push_back(value);
  }
  if (qx::tapwatch::ParseSafeListText(qx::tapwatch::FormatSafeListText(values)) != kept) std::abort();
  return 0;
}
