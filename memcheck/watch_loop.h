// The watch loop that the memory scanner's watch thread runs: while the exit
// flag is clear, a pass over the processes and the judging of its entries
// when the active flag is set, then a pause, whether or not a pass ran.
//
// Threading: the loop runs on the watch thread; the flags are written by
// other threads (the tray window) and read at each turn without a lock, so
// a change takes effect at the next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "memcheck/process_caches.h"
#include "memcheck/process_source.h"
#include "memcheck/process_table.h"
#include "memcheck/watch_services.h"

namespace qx::memcheck {

struct WatchFlags {
  std::atomic<uint8_t> active{1};  // 1: passes run; 0: the loop only sleeps
  std::atomic<uint8_t> exit{0};    // 1: the loop ends before its next turn
};

// Everything one watch thread works with. The caches live for the whole
// program run, across watch-thread restarts.
struct WatchContext {
  WatchThreadParams params;
  PassDetails* details = nullptr;  // beside params.table, for the same passes
  ProcessSource* source = nullptr;
  ChecksumCache* cache = nullptr;
  JudgedList* judged = nullptr;
  ScanHost* host = nullptr;
  WatchActions* actions = nullptr;
  WatchFlags* flags = nullptr;
  // Pauses the thread; the platform's sleep by default.
  std::function<void(uint32_t ms)> sleep;
};

// Runs until flags->exit is set. After each pass the caches forget the
// processes that ended. A failed pass counts as 0 entries. Returns
// the last pass's count (0 when none ran), the watch thread's exit code.
uint32_t RunWatchLoop(const WatchContext& context);

}  // namespace qx::memcheck
