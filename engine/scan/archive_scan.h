// The archive scan: reports every entry of a ZIP archive under the display
// name "<base>|<stored name>", identifies the entries that could be pests by
// the checksum of their first 2047 bytes, and walks archives stored inside
// the archive through scratch files that vanish with their handle.
//
// Work per top-level file is bounded by the scan limits (QX_SCAN_LIMITS, read
// from the environment once per top-level file): bytes inflated, size of one
// nested archive on disk, entries looked at, nesting depth. Whatever a limit
// or damage keeps from being examined is told as a QX_EVENT_NOT_SCANNED event,
// and each reported entry is announced by a QX_EVENT_OBJECT event right before
// its callback.
#pragma once

#include <cstdint>
#include <string>

#include "common/port/file_system.h"
#include "engine/scan/scan_environment.h"

namespace qx::engine {

// Nesting never goes deeper than this, whatever the limits say (also when
// maxRecursion is 0, "no limit"): each level takes stack on the walking
// thread. Deeper archives are reported with QX_REASON_DEPTH_LIMIT.
constexpr uint32_t kArchiveDepthCeiling = 64;

// Scans archive (a path on disk, found by the walk: a top-level file) and
// returns the number of entries reported, nested ones included; 0, with a
// QX_REASON_UNREADABLE_ARCHIVE event, when the file is no readable archive.
// No error of the ZIP library escapes. Runs on the caller's thread; the
// events and callbacks come on it too. `opened`, when given, is that file
// opened for reading (with read sharing only), as the caller judged it: the
// archive is read through it, not opened again by its path.
int32_t ScanArchive(ScanEnvironment& env, const std::string& archive, const std::string& display_base,
                    const ScanCallbacks& callbacks, const port::File* opened = nullptr);

// A fresh file name in folder for a nested archive: "qxz" and random hex
// digits. The scratch file is created new, so a name that exists by then
// fails instead of replacing anything, and the caller tries another.
std::string TempArchiveName(const std::string& folder);

}  // namespace qx::engine
