/*
 * Runs the watch thread's loop. Each turn rereads the exit flag; when the active flag is set, it
 * runs a pass into the shared table and details, has the checksum cache forget ended processes,
 * and judges the pass's entries. It then pauses, through the injected sleep when one is set.
 */
#include "memcheck/watch_loop.h"

#include <chrono>
#include <thread>

#include "memcheck/watch_judging.h"
#include "memcheck/watch_pass.h"

namespace qx::memcheck {

uint32_t RunWatchLoop(const WatchContext& context) {
  uint32_t last_count = 0;
  while (context.flags->exit.load() == 0) {
    if (context.flags->active.load() != 0) {
      PassDetails& details = *context.details;
      int32_t count = RunWatchPass(*context.source, *context.cache, *context.params.table,
                                   context.params.entry_limit, &details);
      // A failed pass gives a negative count; clamping it to 0 makes Forget and JudgeEntries see
      // an empty pass and makes the exit code report 0.
      if (count < 0) count = 0;
      last_count = static_cast<uint32_t>(count);
      context.cache->Forget(PassProcesses(*context.params.table, details, count));
      JudgeEntries(*context.params.table, details, count, *context.judged, *context.host, *context.actions);
    }
    if (context.sleep) {
      context.sleep(context.params.pause_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(context.params.pause_ms));
    }
  }
  return last_count;
}

}  // namespace qx::memcheck
