/*
 * Tests the probe paths of IndexSlots (collisions, wrapping, duplicates, unsigned homes, a full
 * array) and how HashIndex behaves when never built and during a rebuild.
 */
#include "engine/database/hash_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qx::engine {
namespace {

TEST(IndexSlotsTest, CollidingKeysProbeLinearlyAndWrap) {
  IndexSlots slots(5);
  // 4, 9 and 14 share home slot 4: the second and third wrap to 0 and 1.
  ASSERT_TRUE(slots.Insert(4, 100));
  ASSERT_TRUE(slots.Insert(9, 200));
  ASSERT_TRUE(slots.Insert(14, 300));
  ASSERT_TRUE(slots.Insert(0, 400));  // home 0 is taken by 9: goes to 2
  EXPECT_EQ(slots.Find(4)->offset, 100u);
  EXPECT_EQ(slots.Find(9)->offset, 200u);
  EXPECT_EQ(slots.Find(14)->offset, 300u);
  EXPECT_EQ(slots.Find(0)->offset, 400u);
  // 14 sits in slot 1 but keeps 4 as its recorded home.
  EXPECT_EQ(slots.Find(14)->home, 4);
  EXPECT_EQ(slots.Find(19), nullptr);  // ends at the empty slot 3
}

TEST(IndexSlotsTest, DuplicateKeysFindTheEarliestInserted) {
  IndexSlots slots(7);
  // The second entry for the key takes the next slot, and Find stops at the first one.
  ASSERT_TRUE(slots.Insert(0xDEADBEEF, 1));
  ASSERT_TRUE(slots.Insert(0xDEADBEEF, 2));
  EXPECT_EQ(slots.Find(0xDEADBEEF)->offset, 1u);
}

TEST(IndexSlotsTest, HomeSlotTakesTheKeyAsUnsigned) {
  IndexSlots slots(3);
  ASSERT_TRUE(slots.Insert(0x80000000u, 7));  // 2147483648 mod 3 = 2
  EXPECT_EQ(slots.Find(0x80000000u)->home, 2);
}

// With 3 slots all taken, Find(4) starts at slot 1, sees no empty slot and ends after one full
// cycle.
TEST(IndexSlotsTest, FullArrayRefusesInsertAndProbeOfAbsentKeyEnds) {
  IndexSlots slots(3);
  ASSERT_TRUE(slots.Insert(1, 0));
  ASSERT_TRUE(slots.Insert(2, 0));
  ASSERT_TRUE(slots.Insert(3, 0));
  EXPECT_FALSE(slots.Insert(4, 0));
  EXPECT_EQ(slots.Find(4), nullptr);
  EXPECT_NE(slots.Find(3), nullptr);
}

TEST(HashIndexTest, NeverBuiltFindsNothing) {
  HashIndex index;
  uint32_t offset = 0;
  EXPECT_FALSE(index.Probe(42, &offset));
  EXPECT_EQ(index.Current(), nullptr);
}

TEST(HashIndexTest, ProbeWaitsForTheRebuildAndSeesTheNewSlots) {
  HashIndex index;
  // The test keeps its own reference to the old array so it can check that array after the new one
  // is published.
  auto old_slots = std::make_shared<IndexSlots>(3);
  old_slots->Insert(42, 1);
  index.Publish(old_slots);

  // The rebuild starts before the prober thread, so the probe must block on the event.
  index.BeginRebuild();
  std::atomic<bool> done{false};
  uint32_t offset = 0;
  bool found = false;
  std::thread prober([&] {
    found = index.Probe(42, &offset);
    done = true;
  });
  // After 50 ms the prober should still be blocked. This relies on timing rather than on a signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  auto new_slots = std::make_shared<IndexSlots>(3);
  new_slots->Insert(42, 2);
  // Publishing before EndRebuild means the woken probe finds offset 2 from the new array.
  index.Publish(new_slots);
  index.EndRebuild();
  prober.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(offset, 2u);
  // A reader that copied the old array keeps it intact.
  EXPECT_EQ(old_slots->Find(42)->offset, 1u);
}

}  // namespace
}  // namespace qx::engine
