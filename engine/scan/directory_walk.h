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
// engine has not been initialised. A path with no folder part names a file
// relative to the current folder; a path that does not exist finds nothing.
//
// Nothing is left out in silence: besides the callback, env.ScanEvent hears
// of every object reported (QX_EVENT_OBJECT, right before its callback call),
// every file or folder skipped through the exclusion list (QX_EVENT_EXCLUDED;
// excluded files are still reported, unidentified) and every object not
// examined (QX_EVENT_NOT_SCANNED):
//   QX_REASON_SPECIAL_FILE     an accepted name that is no regular file (FIFO,
//                              device, socket; found in the listing or when
//                              opened), reported unidentified and never read;
//   QX_REASON_UNREADABLE_FILE  an accepted file that cannot be opened (gone,
//                              permissions) or read, reported unidentified;
//   QX_REASON_UNREADABLE_FOLDER a folder that cannot be listed, or whose
//                              listing failed part-way (what was read is
//                              still visited);
//   QX_REASON_PATH_TOO_LONG    the path given, a folder, or an accepted file
//                              whose path would pass kMaxWalkPath; not
//                              reported to the callback;
//   QX_REASON_LINK_NOT_FOLLOWED a link (on Windows also a junction) to a
//                              folder, listed as one or found to be one when
//                              its turn came: never entered.
// The walk never leaves the tree: each folder is opened through its
// parent's handle without following a link (port::DirectorySearch). While
// a subfolder is visited the parent's handle is closed natively and taken
// back through the subfolder's ".." (checked to be the same folder), so the
// depth it reaches is bounded by kMaxWalkPath only (with worker threads, a
// folder whose files are still queued keeps its handle until they have been
// handed on); on Windows every handle stays open, holding the folders in
// place. A parent that moved meanwhile is told as unreadable and not
// visited further.
//
// With env.ScanWorkers() above 1 the files are scanned ahead on worker
// threads while the walk goes on through the tree; the callback and the
// events still come on the calling thread, in the order and with the
// counts of a walk on one thread.
int32_t WalkPath(ScanEnvironment& env, const std::string& path, const ScanCallbacks& callbacks);

// True when the file is a regular file whose first two bytes are "PK"
// (opened with read and write sharing, never waiting).
bool StartsWithPk(const std::string& path);

}  // namespace qx::engine
