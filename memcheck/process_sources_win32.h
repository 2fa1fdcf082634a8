// The watch passes' ProcessSources over the system: one over the process
// status functions (the NT family) and one over process and module
// snapshots (the Windows 95 family), both bound at run time by the shared
// process lister. Names come from the wide functions as UTF-8, whole.
#pragma once

#include <memory>

#include "memcheck/process_source.h"

namespace qx::memcheck {

// The source for the platform this runs on: the snapshot source on the
// Windows 95 family (or when the version cannot be read), else the process
// status source. Belongs to the watch thread.
std::unique_ptr<ProcessSource> MakeSystemProcessSource();

// Each source on its own (tests).
std::unique_ptr<ProcessSource> MakePsapiProcessSource();
std::unique_ptr<ProcessSource> MakeToolHelpProcessSource();

}  // namespace qx::memcheck
