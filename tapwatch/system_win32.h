// tapwatch's side of the system: module snapshots of its own process, module
// files mapped read-only, the byte search from BMStrStr.dll, boot-time
// deletion and the shutdown privilege.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tapwatch/keyboard_monitors.h"
#include "desktop/stagehand_win32.h"

namespace qx::tapwatch {

// The modules loaded in this process now, in the order the process lister's
// back end (PSAPI, or Tool Help on the 95 family) gives them.
std::vector<SnapshotEntry> TakeModuleSnapshot();

// The file at path opened for reading (read sharing only) and mapped as a
// whole, read-only; null when any step fails (an empty file cannot be mapped).
std::unique_ptr<ModuleBytes> MapModuleFile(const std::string& path);

// BMStrStr.dll's BMBinBin.
class LibraryByteSearch : public ByteSearch {
 public:
  bool Contains(const uint8_t* data, size_t length, const uint8_t* pattern, size_t pattern_length) const override;
};

// The heuristic's services over the system, with the given safe-list test.
MonitorServices SystemMonitorServices(std::function<bool(const std::string& path)> known_safe);

// Enables the shutdown privilege in the process's own token; failures are
// ignored.
void EnableShutdownPrivilege();

// The bytes at a and b are the same (both readable regular files of equal
// length and content); reads in bounded chunks.
bool SameFileContent(const std::string& a, const std::string& b);

}  // namespace qx::tapwatch
