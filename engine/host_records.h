// The records and texts the engine hands across the library boundary. Every
// record and every text is a separate block from the scan host's HostAlloc,
// released block by block with HostFree by the deallocation functions.
//
// When the host's allocator returns null the engine gives up the operation:
// what was allocated so far is released and the caller sees "nothing found"
// (or code 5 where a code is returned). The host never does this in practice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/engine_api.h"
#include "engine/database/pest_info_table.h"

namespace qx::engine {

// A copy of the text (length bytes and a terminating zero), or null.
char* HostText(const char* text, size_t length);
inline char* HostText(const std::string& text) { return HostText(text.data(), text.size()); }

// A record from the host with path and name set to copies of the given texts
// (path may be null: the field stays null). Every other field is left as the
// host's allocator returned it. Null when an allocation fails.
PEST_INFORMATION* NewPestInformation(const char* path, const char* name);

// A record with pest_id and a copy of each of the entry's five texts (empty
// texts where the entry has none). Null when an allocation fails.
DETAILED_PEST_INFORMATION* NewDetailedPestInformation(const PestInfoEntry& entry);

// The deallocation functions: null is accepted and ignored.
void FreePestInformation(PEST_INFORMATION* info);
void FreeDetailedPestInformation(DETAILED_PEST_INFORMATION* info);

}  // namespace qx::engine
