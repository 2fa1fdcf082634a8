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

namespace qx::engine {

// How many leading bytes identify content: 0x7FF, the same for files,
// buffers and archive entries.
constexpr uint32_t kIdentityPrefix = 2047;

// CRC-32 of the first min(length, kIdentityPrefix) bytes.
uint32_t IdentityChecksum(const uint8_t* data, size_t length);

// Identifies the file at path. Null when the path is excluded (the list as
// last loaded), the file cannot be opened for reading while sharing read
// access only, it is empty or 4 GiB or larger, or it is no known pest.
// Otherwise a host-allocated record: pestId, pvt and fileSize of the
// signature, path (as given) and name copied, sizeMatches 1 when the file's
// size, taken again just now, equals the signature's fileSize.
PEST_INFORMATION* IdentifyFile(PestDatabase& database, const ExclusionList& exclusions, const std::string& path);

// Identifies length bytes of data: a host-allocated record with pestId, pvt,
// fileSize and name, path null and sizeMatches unwritten; or null. Never
// consults the exclusion list.
PEST_INFORMATION* IdentifyBuffer(PestDatabase& database, const uint8_t* data, uint32_t length);

}  // namespace qx::engine
