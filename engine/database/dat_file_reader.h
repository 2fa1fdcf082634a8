// Reading a whole data file of the "PEST" family from disk and decoding it:
// the part that the signature load, the pest-information load and the DAT
// verification share.
#pragma once

#include <cstdint>
#include <string>

#include "common/format/pest_file.h"

namespace qx::engine {

struct DatReadResult {
  int32_t code = kDatOk;
  // On failure: true when the file passed every check that comes before the
  // decoded block is allocated (magic, marker, size, check value, a "ZQ"
  // header with a decoded size above 0), so the failure came from allocating
  // or decoding the block. A loader releases its resident data then.
  bool failed_in_decode = false;
};

// Opens path for reading (other readers and writers allowed; the file must
// exist: else 2), reads the whole file into a buffer of its size (taken as a
// 32-bit value; a buffer that cannot be allocated gives 5), closes it and
// checks and decodes it in the given order (pest_file::DecodeImage codes).
// On success out holds the decoded block and the header's record count.
// Never throws.
DatReadResult ReadDatFile(const std::string& path, pest_file::CheckOrder order, pest_file::Decoded* out);

// Checks a data file of this family without keeping anything: 0, 2, 3, 4,
// 5 or 6 in the verifier's order (the version marker is compared last, after
// the block has been decoded).
int32_t VerifyDatFile(const std::string& path);

}  // namespace qx::engine
