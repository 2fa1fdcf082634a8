// One watch pass: fills the process table from a ProcessSource, taking each
// process's checksums from the ChecksumCache or, on a miss, computing them:
// the CRC-32 of the first 4096 bytes of its main module's image, and the two
// file checksums of its executable (first min(size, 2047) and min(size, 4096)
// bytes) exactly as the engine identifies files. Only a process whose memory
// could be read is cached, so one that could not is tried again next pass.
//
// Threading: runs on the watch thread, which owns the table; the cache has
// its own lock.
#pragma once

#include <cstdint>

#include "memcheck/process_caches.h"
#include "memcheck/process_source.h"
#include "memcheck/process_table.h"

namespace qx::memcheck {

// Fills table entries from 0 with at most min(limit, kProcessTableEntries)
// processes, in the source's order. Returns the number of entries filled,
// or -1 when the source could not list the processes. Every filled entry is
// rewritten whole: a process that could not be opened or read keeps
// kNoChecksum in all four checksums (and whatever names the source knew).
// When details is given, it receives each entry's creation time (0 when
// unknown) and whether the pass was complete: the source listed no process
// beyond the last entry (false for a failed pass and one that reached the
// limit).
int32_t RunWatchPass(ProcessSource& source, ChecksumCache& cache, ProcessTable& table, uint32_t limit,
                     PassDetails* details = nullptr);

}  // namespace qx::memcheck
