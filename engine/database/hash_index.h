// The hash indexes of the signature database: 32-bit keys in open addressing
// with linear probing. An entry's home slot is key mod slot count (both
// unsigned); insertion takes the first empty slot from there on, wrapping, so
// a probe meets the earliest-inserted entry of a key first.
//
// A rebuild fills a fresh slot array privately and publishes it whole. Probes
// copy the published pointer, so a rebuild never replaces slots that a probe
// is reading; the event (cleared while a rebuild runs) makes new probes wait
// for the new array.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/base/manual_reset_event.h"

namespace qx::engine {

struct IndexSlot {
  int32_t home = -1;    // home slot of the entry; -1 marks an empty slot
  uint32_t key = 0;
  uint32_t offset = 0;  // the record's offset in the decoded data (primary index)
};

// One slot array. Not thread-safe while being filled; immutable once published.
class IndexSlots {
 public:
  // slot_count empty slots (at least 1). Throws std::bad_alloc.
  explicit IndexSlots(uint32_t slot_count);

  // Stores the entry in the first empty slot on the key's probe path. False
  // (nothing stored) when every slot is taken.
  bool Insert(uint32_t key, uint32_t offset);

  // The first slot on the key's probe path that holds the key, or null. The
  // probe ends at an empty slot or after one full cycle, so it also ends in a
  // full array.
  const IndexSlot* Find(uint32_t key) const;

  uint32_t size() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  uint32_t Home(uint32_t key) const { return key % size(); }

  std::vector<IndexSlot> slots_;
};

class HashIndex {
 public:
  HashIndex() = default;
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // Clears the event: probes started from now on wait until EndRebuild().
  void BeginRebuild() { ready_.Reset(); }
  // Replaces the slot array as a whole (probes holding the old one keep it).
  void Publish(std::shared_ptr<const IndexSlots> slots);
  // Sets the event again.
  void EndRebuild() { ready_.Set(); }

  // Waits while a rebuild runs, then probes. True and the slot's offset when
  // the key is held; false when it is not or the index was never built.
  bool Probe(uint32_t key, uint32_t* offset) const;

  // The published slot array, or null when the index was never built. Does
  // not wait on the event (the rebuild itself uses it).
  std::shared_ptr<const IndexSlots> Current() const;

 private:
  ManualResetEvent ready_{true};
  std::shared_ptr<const IndexSlots> slots_;  // read and written atomically
};

}  // namespace qx::engine
