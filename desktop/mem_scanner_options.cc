/*
 * Converts MemScannerOptions to and from its 518-byte binary settings value and edits its
 * extra-arguments text. ReadMemScannerOptions first resets the record to its defaults. It copies
 * stored bytes in only after IsSoundMemScannerOptions has checked them. WriteMemScannerOptions
 * stores the record byte for byte.
 */
#include "desktop/mem_scanner_options.h"

#include <cstring>
#include <vector>

#include "common/port/registry.h"

namespace qx::desktop {

size_t FieldLength(const char (&field)[kMemScannerTextSize]) {
  size_t n = 0;
  while (n < kMemScannerTextSize - 1 && field[n] != '\0') ++n;
  return n;
}

bool IsSoundMemScannerOptions(const uint8_t* bytes, size_t size) {
  if (size != sizeof(MemScannerOptions)) return false;
  // Every byte before email_address is a flag at offsets 0 to 5, and each must be 0 or 1.
  for (size_t flag = 0; flag < offsetof(MemScannerOptions, email_address); ++flag) {
    if (bytes[flag] > 1) return false;
  }
  // Each text needs a NUL inside its own 256 bytes. A terminator in the next field does not count.
  for (size_t text : {offsetof(MemScannerOptions, email_address), offsetof(MemScannerOptions, extra_arguments)}) {
    if (std::memchr(bytes + text, '\0', kMemScannerTextSize) == nullptr) return false;
  }
  return true;
}

bool ReadMemScannerOptions(MemScannerOptions* options) {
  *options = MemScannerOptions();
  std::vector<uint8_t> stored;
  if (!port::ReadMachineBinary(port::kSettingsKey, kMemScannerOptionsValue, &stored)) return false;
  if (!IsSoundMemScannerOptions(stored.data(), stored.size())) return false;
  std::memcpy(options, stored.data(), sizeof(MemScannerOptions));
  return true;
}

bool WriteMemScannerOptions(const MemScannerOptions& options) {
  std::vector<uint8_t> bytes(sizeof(MemScannerOptions));
  std::memcpy(bytes.data(), &options, sizeof(MemScannerOptions));
  return port::WriteMachineBinary(port::kSettingsKey, kMemScannerOptionsValue, bytes);
}

bool AppendExtraArgument(MemScannerOptions* options, std::string_view argument) {
  if (argument.find('\0') != std::string_view::npos) return false;
  // used is at most 255, so the room check cannot underflow. For example, with 15 used, 240 bytes
  // remain: a 239-character argument plus its blank fits, and 240 characters do not.
  const size_t used = FieldLength(options->extra_arguments);
  // argument + blank + terminator must fit the field.
  if (argument.size() + 1 > kMemScannerTextSize - 1 - used) return false;
  char* end = options->extra_arguments + used;
  std::memcpy(end, argument.data(), argument.size());
  end[argument.size()] = ' ';
  end[argument.size() + 1] = '\0';
  return true;
}

}  // namespace qx::desktop
