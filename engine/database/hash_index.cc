/*
 * Implements the linear-probe insert and lookup of one slot array, and the published pointer of a
 * hash index. The pointer is stored and loaded with the atomic shared_ptr functions. A probe waits
 * on the ready event, copies the pointer and searches the array it holds.
 */
#include "engine/database/hash_index.h"

#include <atomic>

namespace qx::engine {

// A count of 0 is raised to 1 so that Home's modulo never divides by zero.
IndexSlots::IndexSlots(uint32_t slot_count) : slots_(slot_count == 0 ? 1 : slot_count) {}

bool IndexSlots::Insert(uint32_t key, uint32_t offset) {
  const uint32_t home = Home(key);
  uint32_t i = home;
  for (uint32_t step = 0; step < size(); ++step) {
    IndexSlot& slot = slots_[i];
    // A home of 0 or more marks a taken slot. A duplicate key is never overwritten but takes the
    // next empty slot.
    if (slot.home < 0) {
      slot.home = static_cast<int32_t>(home);
      slot.key = key;
      slot.offset = offset;
      return true;
    }
    // Wraps from the last slot back to slot 0.
    i = (i + 1 == size()) ? 0 : i + 1;
  }
  return false;
}

const IndexSlot* IndexSlots::Find(uint32_t key) const {
  uint32_t i = Home(key);
  for (uint32_t step = 0; step < size(); ++step) {
    const IndexSlot& slot = slots_[i];
    // Nothing is ever removed from an array, so an empty slot proves the key lies no further along
    // the path.
    if (slot.home < 0) return nullptr;
    if (slot.key == key) return &slot;
    i = (i + 1 == size()) ? 0 : i + 1;
  }
  return nullptr;  // a full array without the key: one cycle is enough
}

void HashIndex::Publish(std::shared_ptr<const IndexSlots> slots) {
  std::atomic_store(&slots_, std::move(slots));
}

std::shared_ptr<const IndexSlots> HashIndex::Current() const { return std::atomic_load(&slots_); }

bool HashIndex::Probe(uint32_t key, uint32_t* offset) const {
  // The wait comes before the pointer load, so a probe started during a rebuild sees the array
  // published before EndRebuild.
  ready_.Wait();
  // The local copy keeps the array alive even if a rebuild publishes another while this probe
  // runs.
  const std::shared_ptr<const IndexSlots> slots = Current();
  if (!slots) return false;
  const IndexSlot* slot = slots->Find(key);
  if (slot == nullptr) return false;
  *offset = slot->offset;
  return true;
}

}  // namespace qx::engine
