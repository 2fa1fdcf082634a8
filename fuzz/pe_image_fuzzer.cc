// Fuzz target for the module-file view of the keylogger detector: the search
// range and the export name over whatever bytes a module file holds. The
// input is the whole file; ASan catches any read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tapwatch/mapped_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read one byte past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  file.shrink_to_fit();
  const uint8_t* bytes = file.empty() ? nullptr : file.data();
  const qx::tapwatch::MappedImage image(bytes, file.size());
  if (image.SearchLength() > file.size()) std::abort();
  const qx::tapwatch::DefaultByteSearch search;
  image.Contains(search, "CallNextHookEx", 14);
  std::string name;
  if (image.ExportName(&name)) {
    // The name and its zero lie inside the file.
    if (name.size() >= file.size() || std::memchr(name.data(), 0, name.size()) != nullptr) std::abort();
  }
  return 0;
}
