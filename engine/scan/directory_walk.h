// The folder walk: selects files by the mask list and the largest signature
// size, identifies them, hands "PK" files to the archive scan and reports
// every selected file to the caller's callback.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scan/scan_environment.h"

namespace qx::engine {

// Longest path the walk builds or accepts, in characters.
constexpr size_t kMaxWalkPath = 4095;

// Walks path (a folder, walked recursively, or a single file). Returns the
// number of objects reported (archive entries included), or -1 when the
// engine has not been initialised. A path longer than kMaxWalkPath finds
// nothing (0); so does an entry whose full path would be longer. A path with
// no folder part names a file relative to the current folder.
int32_t WalkPath(ScanEnvironment& env, const std::string& path, const ScanCallbacks& callbacks);

// True when the file's first two bytes are "PK" (opened with read and write
// sharing).
bool StartsWithPk(const std::string& path);

}  // namespace qx::engine
