// The watch loop's two bounded lists: the ChecksumCache keeps the whole
// ProcessEntry of a process whose checksums were taken, so its memory and
// file are read once; the JudgedList keeps the processes already judged
// (clean, or left alone by the user), so the engine is not asked again.
// Both live for the program run. The ChecksumCache is keyed by (process id,
// base name), the JudgedList by (process id, creation time, path).
//
// A record of a process that ended leaves its list at the first complete
// pass that no longer lists the process (Forget): the capacity only bounds
// memory, and a record of a living process is never pushed out by those of
// processes that came and went.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "memcheck/bounded_list.h"
#include "memcheck/process_table.h"

namespace qx::memcheck {

// Both lists hold a whole table's worth of processes, so after ended
// processes are forgotten every process of a pass has room.
constexpr size_t kChecksumCacheCapacity = kProcessTableEntries;
constexpr size_t kJudgedListCapacity = kProcessTableEntries;

// The processes a pass listed, to tell which records belong to processes
// that ended: a record's process lives on when the pass lists its id with
// the same creation time, or with a creation time that either side does not
// know.
class PassProcesses {
 public:
  PassProcesses(const ProcessTable& table, const PassDetails& details, int32_t count);
  // True when the pass was complete and lists no process with this id (or
  // lists it with a different known creation time): the record's process
  // has ended.
  bool Ended(uint32_t process_id, uint64_t creation_time) const;
  bool Ended(uint32_t process_id) const;

 private:
  bool complete_;
  std::vector<std::pair<uint32_t, uint64_t>> listed_;  // (id, creation time), sorted
};

class ChecksumCache : public BoundedList<ProcessEntry> {
 public:
  explicit ChecksumCache(size_t capacity = kChecksumCacheCapacity) : BoundedList<ProcessEntry>(capacity) {}
  // Removes the records of processes the pass shows ended; how many.
  size_t Forget(const PassProcesses& pass);
};

struct SameJudgedProcess {
  static bool Equal(const JudgedRecord& a, const JudgedRecord& b) {
    return a.process_id == b.process_id && a.creation_time == b.creation_time && a.path == b.path;
  }
};

class JudgedList : public BoundedList<JudgedRecord, SameJudgedProcess> {
 public:
  explicit JudgedList(size_t capacity = kJudgedListCapacity)
      : BoundedList<JudgedRecord, SameJudgedProcess>(capacity) {}

  // The key of an entry whose process was created at creation_time.
  static JudgedRecord KeyOf(const ProcessEntry& entry, uint64_t creation_time);
  // Find and Insert by an entry's key.
  bool Contains(const ProcessEntry& entry, uint64_t creation_time);
  void Insert(const ProcessEntry& entry, uint64_t creation_time) {
    BoundedList<JudgedRecord, SameJudgedProcess>::Insert(KeyOf(entry, creation_time));
  }
  using BoundedList<JudgedRecord, SameJudgedProcess>::Insert;
  // Removes the records of processes the pass shows ended; how many.
  size_t Forget(const PassProcesses& pass);
};

}  // namespace qx::memcheck
