// The archive scan: reports every entry of a ZIP archive under the display
// name "<base>|<stored name>", identifies the entries that could be pests by
// the checksum of their first 2047 bytes, and walks archives stored inside
// the archive through temporary files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scan/scan_environment.h"

namespace qx::engine {

// How deep archives inside archives are opened. An archive entry deeper than
// this is still identified and reported, but not opened.
constexpr int kMaxArchiveDepth = 8;

// Scans archive (a path on disk) and returns the number of entries reported,
// nested ones included. 0 when the file is no readable archive. No error of
// the ZIP library escapes. depth is 0 for an archive found by the walk.
int32_t ScanArchive(ScanEnvironment& env, const std::string& archive, const std::string& display_base,
                    const ScanCallbacks& callbacks, int depth = 0);

// A fresh file name in folder for a nested archive: "qxz" and random hex
// digits. The extraction creates the file new, so a name that exists by then
// fails instead of replacing anything, and the caller tries another.
std::string TempArchiveName(const std::string& folder);

}  // namespace qx::engine
