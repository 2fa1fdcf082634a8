// The judging step of the watch loop: for each entry of a pass, in table
// order, decide whether it is a pest the engine knows and, on a hit, act as
// the settings or the user's answer say.
//
// First the records of processes that the pass shows ended leave the
// JudgedList, so its capacity is never taken up by them. Then per entry:
// skipped when already in the JudgedList (the same process: id, creation
// time and path), when its file is
// excluded (such a file never reaches the engine), or when its memory
// checksum is missing; an engine miss is judged clean (into the
// JudgedList). On a hit with a process id of 0 or an empty base name
// nothing happens. Otherwise the settings are read afresh and:
// - automatic mode: judged; unless ignore, clean the startup references,
//   terminate the judged process (deleting the file when set) and, once it
//   has ended, clean again (its own file in a Startup folder goes only
//   then); notify with what was done; then launch the main program;
// - interactive: the alert's answer decides act and delete (No and Ignore
//   Forever are judged; Ignore Forever also excludes the file); when acting
//   clean, terminate (deleting when the answer or the settings say so),
//   clean again once it has ended, show the count if any; notify; launch;
//   when not acting notify and launch with only "ignore" set among the
//   actions.
// The terminate step ends only the judged process (the same creation time):
// one that ended while the alert was open is never confused with a later
// program given its id, and the notification then reports nothing ended.
//
// Threading: watch thread only.
#pragma once

#include <cstdint>

#include "memcheck/process_caches.h"
#include "memcheck/process_table.h"
#include "memcheck/watch_services.h"

namespace qx::memcheck {

// Forgets the judged processes that ended, then judges entries 0 to count-1
// of the table (count is clamped to the table); details are the pass's.
void JudgeEntries(const ProcessTable& table, const PassDetails& details, int32_t count, JudgedList& judged,
                  ScanHost& host, WatchActions& actions);

// Judges one entry (as one step of JudgeEntries) whose process was created
// at creation_time (0: unknown).
void JudgeEntry(const ProcessEntry& entry, uint64_t creation_time, JudgedList& judged, ScanHost& host,
                WatchActions& actions);

}  // namespace qx::memcheck
