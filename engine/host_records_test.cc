/*
 * Tests that NewPestInformation takes the record and each of its texts from the host as separate
 * blocks, and that these blocks are freed together. When a host allocation fails part way, the
 * blocks already taken are released.
 */
#include "engine/host_records.h"

#include <gtest/gtest.h>

#include "engine/host_api.h"
#include "engine/testing/fake_host.h"

namespace qx::engine {
namespace {

TEST(HostRecordsTest, RecordAndTextsAreSeparateBlocks) {
  PEST_INFORMATION* with_path = NewPestInformation("C:\\a.exe", "Alpha");
  ASSERT_NE(with_path, nullptr);
  // The three blocks are the record, its path and its name.
  EXPECT_EQ(testing::LiveHostBlocks(), 3);
  EXPECT_STREQ(with_path->path, "C:\\a.exe");
  EXPECT_STREQ(with_path->name, "Alpha");
  EXPECT_EQ(with_path->pestId, static_cast<int32_t>(testing::kFreshBlockWord));  // left as allocated
  FreePestInformation(with_path);

  PEST_INFORMATION* without_path = NewPestInformation(nullptr, "Alpha");
  ASSERT_NE(without_path, nullptr);
  EXPECT_EQ(without_path->path, nullptr);
  // A null path takes no block, leaving only the record and the name.
  EXPECT_EQ(testing::LiveHostBlocks(), 2);
  FreePestInformation(without_path);
  EXPECT_EQ(testing::LiveHostBlocks(), 0);

  FreePestInformation(nullptr);
  FreeDetailedPestInformation(nullptr);
}

TEST(HostRecordsTest, FailedAllocationReleasesWhatWasTaken) {
  // Failing after 0, 1 and 2 successes makes each of the three allocations the one that fails.
  for (int successes = 0; successes < 3; ++successes) {
    SCOPED_TRACE(successes);
    testing::FailHostAllocationAfter(successes);
    EXPECT_EQ(NewPestInformation("path", "name"), nullptr);
    testing::FailHostAllocationAfter(-1);
    EXPECT_EQ(testing::LiveHostBlocks(), 0);
  }
  testing::FailHostAllocationAfter(0);
  EXPECT_EQ(HostText("abc", 3), nullptr);
  // Only one allocation failed, so this call succeeds.
  char* text = HostText("abc", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  HostFree(text);
}

}  // namespace
}  // namespace qx::engine
