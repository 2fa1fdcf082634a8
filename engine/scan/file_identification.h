// Identification of one file on disk or one block of memory by the CRC-32 of
// its first 2047 bytes (the whole content when shorter), looked up in the
// signature database as it is and complemented.
//
// Threading: no state of its own; safe on any number of threads (the
// database guards its lookups, the exclusion list its entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/engine_api.h"
#include "engine/database/pest_database.h"
#include "engine/exclusion_list.h"
#include "engine/scan/identity_prefix.h"

namespace qx::engine {

// CRC-32 of the first min(length, kIdentityPrefix) bytes.
uint32_t IdentityChecksum(const uint8_t* data, size_t length);

// Identifies the file at path. Null when the path is excluded (the list as
// last loaded), the file cannot be opened for reading while sharing read
// access only, it is empty or 4 GiB or larger, or it is no known pest.
// Otherwise a host-allocated record: pestId, pvt and fileSize of the
// signature, path (as given) and name copied, sizeMatches 1 when the file's
// size, taken again just now, equals the signature's fileSize.
PEST_INFORMATION* IdentifyFile(PestDatabase& database, const ExclusionList& exclusions, const std::string& path);

// The part of IdentifyFile after the open, for a caller that has already
// found path not excluded and has read the file's first bytes: `size` is
// the size of the file opened for reading with read sharing only, `prefix`
// holds PrefixLength(size) bytes read from it (zeros past a short read), and
// the file is closed again. Null for an empty file or an unknown checksum;
// otherwise the record IdentifyFile gives. Unlike IdentifyFile it takes
// files of 4 GiB or more (the folder walk's), whose sizeMatches is 0.
PEST_INFORMATION* IdentifyFilePrefix(PestDatabase& database, const std::string& path, uint64_t size,
                                     const uint8_t* prefix);

// Identifies length bytes of data: a host-allocated record with pestId, pvt,
// fileSize and name, path null and sizeMatches unwritten; or null. Never
// consults the exclusion list.
PEST_INFORMATION* IdentifyBuffer(PestDatabase& database, const uint8_t* data, uint32_t length);

}  // namespace qx::engine
