// Where a quarantined keyboard monitor's copy goes: the suite's quarantine
// folder (desktop/folder_readers.h), under a name there that never
// overwrites a different file already quarantined.
#pragma once

#include <functional>
#include <string>

#include "desktop/folder_readers.h"

namespace qx::tapwatch {

using desktop::kQuarantineFolderName;
using desktop::QuarantineFolder;

// Numbered names tried for a taken target before giving up.
constexpr int kMaxQuarantineNames = 999;

enum class TargetState {
  kFree,       // nothing there
  kSameBytes,  // a file with exactly the source's content
  kOther,      // anything else (another file's copy, a folder...)
};

// folder\file_name when it is free or already holds the same bytes; else the
// first free (or same) of "stem (2).ext", "stem (3).ext", ... up to
// kMaxQuarantineNames. Empty when every name is taken. `state` tells what lies
// at a path.
std::string QuarantineTarget(const std::string& folder, const std::string& file_name,
                             const std::function<TargetState(const std::string& path)>& state);

}  // namespace qx::tapwatch
