// Fuzz target for the main program's quarantine files: the same bytes read as
// the quarantine index (index.txt) and as the header of a quarantined file.
// An index that parses is written out and parsed again to the same entries
// and the same kept damaged lines; a header that decodes encodes back to
// bytes that decode the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "mainprog/quarantine_codec.h"
#include "mainprog/quarantine_index.h"

namespace {

using namespace qx::mainprog;

bool SameEntry(const QuarantineEntry& a, const QuarantineEntry& b) {
  return a.id == b.id && a.time == b.time && a.size == b.size && a.digest == b.digest &&
         a.stored_name == b.stored_name && a.pest_name == b.pest_name && a.original_path == b.original_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  QuarantineIndex index;
  if (ParseIndex(text, &index) == IndexReadResult::kOk) {
    if (index.entries.size() > kMaxEntries) std::abort();
    QuarantineIndex again;
    if (ParseIndex(FormatIndex(index), &again) != IndexReadResult::kOk) std::abort();
    if (again.entries.size() != index.entries.size() || again.damaged_lines != index.damaged_lines) std::abort();
    for (size_t i = 0; i < index.entries.size(); ++i) {
      if (!SameEntry(index.entries[i], again.entries[i])) std::abort();
    }
  }
  QuarantineHeader header;
  if (DecodeHeader(data, size, &header)) {
    if (header.size > kMaxQuarantinedBytes) std::abort();
    const std::vector<uint8_t> bytes = EncodeHeader(header);
    QuarantineHeader decoded;
    if (!DecodeHeader(bytes.data(), bytes.size(), &decoded) || decoded.size != header.size ||
        decoded.digest != header.digest) {
      std::abort();
    }
  }
  return 0;
}
