// The watch loop's two bounded lists: the ChecksumCache keeps the whole
// ProcessEntry of a process whose checksums were taken, so its memory and
// file are read once; the JudgedList keeps the processes already judged
// (clean, or left alone by the user), so the engine is not asked again.
// Both live for the program run and are keyed by (process id, base name).
#pragma once

#include <cstddef>

#include "memcheck/bounded_list.h"
#include "memcheck/process_table.h"

namespace qx::memcheck {

// Both lists hold a whole table's worth of processes. Smaller lists thrash
// once more processes run than they hold: every pass then drops records of
// live processes, so their checksums are taken again each pass and a pest
// the user left alone is soon asked about again.
constexpr size_t kChecksumCacheCapacity = kProcessTableEntries;
constexpr size_t kJudgedListCapacity = kProcessTableEntries;

class ChecksumCache : public BoundedList<ProcessEntry> {
 public:
  explicit ChecksumCache(size_t capacity = kChecksumCacheCapacity) : BoundedList<ProcessEntry>(capacity) {}
};

class JudgedList : public BoundedList<JudgedRecord> {
 public:
  explicit JudgedList(size_t capacity = kJudgedListCapacity) : BoundedList<JudgedRecord>(capacity) {}

  // The key of an entry.
  static JudgedRecord KeyOf(const ProcessEntry& entry);
  // Find and Insert by an entry's key.
  bool Contains(const ProcessEntry& entry);
  void Insert(const ProcessEntry& entry) { BoundedList<JudgedRecord>::Insert(KeyOf(entry)); }
  using BoundedList<JudgedRecord>::Insert;
};

}  // namespace qx::memcheck
