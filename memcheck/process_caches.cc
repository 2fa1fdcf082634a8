/*
 * Records which processes one pass over the process table saw, so the checksum cache and the
 * judged list can drop entries for processes that have ended. A PassProcesses is built from the
 * table and the pass details, sorted, and then queried by each cache's Forget. Only a complete
 * pass can report a process as ended.
 */
#include "memcheck/process_caches.h"

#include <algorithm>
#include <cstring>

namespace qx::memcheck {

PassProcesses::PassProcesses(const ProcessTable& table, const PassDetails& details, int32_t count)
    : complete_(details.complete) {
  // The count is clamped to the table size: -3 lists nothing, and a count above
  // kProcessTableEntries lists only that many entries.
  const uint32_t n = count < 0 ? 0u
                     : count > static_cast<int32_t>(kProcessTableEntries) ? kProcessTableEntries
                                                                           : static_cast<uint32_t>(count);
  listed_.reserve(n);
  for (uint32_t i = 0; i < n; ++i) listed_.emplace_back(table.entries[i].process_id, details.creation_times[i]);
  // Sorting by id and then creation time lets Ended binary-search; lower_bound with time 0 lands
  // on the first entry for that id.
  std::sort(listed_.begin(), listed_.end());
}

bool PassProcesses::Ended(uint32_t process_id, uint64_t creation_time) const {
  // An incomplete pass (failed, or cut at the entry limit) proves nothing.
  if (!complete_) return false;
  auto it = std::lower_bound(listed_.begin(), listed_.end(), std::make_pair(process_id, uint64_t{0}));
  // With (42, 500) listed, a record (42, 700) is ended, while (42, 0) is kept.
  for (; it != listed_.end() && it->first == process_id; ++it) {
    // A process the pass could not open keeps its record: it may be the same.
    if (it->second == 0 || creation_time == 0 || it->second == creation_time) return false;
  }
  return true;
}

bool PassProcesses::Ended(uint32_t process_id) const { return Ended(process_id, 0); }

size_t ChecksumCache::Forget(const PassProcesses& pass) {
  // Without a creation time, any listed entry with the same id keeps the record.
  return RemoveIf([&pass](const ProcessEntry& record) { return pass.Ended(record.process_id); });
}

JudgedRecord JudgedList::KeyOf(const ProcessEntry& entry, uint64_t creation_time) {
  JudgedRecord key;
  key.process_id = entry.process_id;
  key.creation_time = creation_time;
  key.path = entry.path;
  return key;
}

bool JudgedList::Contains(const ProcessEntry& entry, uint64_t creation_time) {
  JudgedRecord key = KeyOf(entry, creation_time);
  return Find(key, &key);
}

size_t JudgedList::Forget(const PassProcesses& pass) {
  // Comparing creation times means a reused process id still counts as ended.
  return RemoveIf([&pass](const JudgedRecord& record) { return pass.Ended(record.process_id, record.creation_time); });
}

}  // namespace qx::memcheck
