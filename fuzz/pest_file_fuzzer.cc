// Fuzz target for the data-file readers: the container checks and the block
// decoder in both check orders, the record cursors over whatever decodes, and
// the exclusion-file parser.
//
// The first input byte picks how the rest is used, so that mutations get past
// the check value and reach the decoder and the cursors:
//   mode % 3 == 0  the rest is a whole file, used as it is;
//   mode % 3 == 1  the rest is a whole file whose check value is recomputed;
//   mode % 3 == 2  the rest is a bare "ZQ" block, wrapped into a file (and
//                  into an exclusion file) with header count mode >> 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/format/twexc_file.h"

namespace {

using qx::pest_file::CheckOrder;
using qx::pest_file::Decoded;

// Larger decoded sizes are refused (as 5) instead of allocated.
constexpr size_t kMaxDecoded = 1u << 20;

void WalkRecords(const Decoded& decoded) {
  for (int32_t count : {decoded.record_count, INT32_MAX}) {
    qx::SignatureCursor signatures(decoded.data.data(), decoded.data.size(), count);
    qx::SignatureView s;
    while (signatures.Next(&s)) {
      if (s.name[s.name_length] != '\0') std::abort();
    }
    qx::PestInfoCursor infos(decoded.data.data(), decoded.data.size(), count);
    qx::PestInfoView p;
    while (infos.Next(&p)) {
    }
  }
}

void CheckFile(const std::vector<uint8_t>& file) {
  const uint8_t* bytes = file.empty() ? nullptr : file.data();
  Decoded loader;
  Decoded verifier;
  const int32_t a = qx::pest_file::DecodeImage(bytes, file.size(), CheckOrder::kLoader, &loader, kMaxDecoded);
  const int32_t b = qx::pest_file::DecodeImage(bytes, file.size(), CheckOrder::kVerify, &verifier, kMaxDecoded);
  // The orders run the same checks; they may only disagree on which failure
  // is reported first.
  if ((a == qx::kDatOk) != (b == qx::kDatOk)) std::abort();
  if (a == qx::kDatOk) {
    if (loader.data != verifier.data || loader.record_count != verifier.record_count) std::abort();
    WalkRecords(loader);
  }
  std::vector<qx::ExclusionEntry> entries;
  qx::ParseTwexcImage(bytes, file.size(), &entries, kMaxDecoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> rest(data + 1, data + size);
  switch (mode % 3) {
    case 0:
      CheckFile(rest);
      break;
    case 1:
      if (rest.size() >= qx::pest_file::kHeaderSize) {
        qx::ByteWriter(&rest).PatchU32(
            qx::pest_file::kCheckOffset,
            qx::pest_file::CheckValue(rest.data() + qx::pest_file::kHeaderSize, rest.size() - qx::pest_file::kHeaderSize));
      }
      CheckFile(rest);
      break;
    default: {
      const int32_t count = mode >> 2;
      CheckFile(qx::pest_file::BuildImage(rest, count, qx::pest_file::kKindSignatures));
      CheckFile(qx::BuildTwexcImage(rest, count));
      break;
    }
  }
  return 0;
}
