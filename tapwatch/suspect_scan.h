// The portable parts of the folder-scan worker: whether a listed module is
// known to be safe, the texts it shows, and the generation that lets a newer
// worker supersede an older one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tapwatch/keyboard_monitors.h"
#include "tapwatch/keylogger_exclusions.h"
#include "tapwatch/safe_list.h"

namespace qx::tapwatch {

constexpr char kNoKnownPestsText[] = "No known pests.";
// Shown instead when no known pest was found but some program in the folder
// could not be handed to the engine (its path has no ANSI form): what was
// not examined is never shown as clean.
constexpr char kNotAllScannedText[] = "No known pests; some programs could not be scanned.";

// True when an exclusion record (when the table is loaded; matched by display
// name and the module file's head checksum, or 0 when there is none) or the
// safe list declares the module safe. Safe to call on any thread.
bool IsKnownSafeModule(const DetectedModule& module, const KeyloggerExclusions& exclusions,
                       const SafeList& safe_list);

// Counts folder-scan runs. A worker takes a ticket when it starts and writes
// a row only while its ticket is still the newest, so an older worker stops
// instead of overwriting what a newer one wrote.
class ScanGeneration {
 public:
  uint64_t Start() { return newest_.fetch_add(1) + 1; }
  bool IsCurrent(uint64_t ticket) const { return newest_.load() == ticket; }

 private:
  std::atomic<uint64_t> newest_{0};
};

}  // namespace qx::tapwatch
