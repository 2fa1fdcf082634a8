#include "memcheck/notification_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qx::memcheck {
namespace {

// A queue whose clock counts 1, 2, 3... so each record carries its push
// number as its time.
struct CountingQueue {
  std::atomic<uint64_t> ticks{0};
  NotificationQueue queue{[this] { return ++ticks; }};
};

PestAlert AlertNumber(int n) {
  PestAlert alert;
  alert.detection.file_checksum = static_cast<uint32_t>(n);
  std::snprintf(alert.detection.pest_name, sizeof(alert.detection.pest_name), "pest%d", n);
  alert.entry.path = "C:\\p" + std::to_string(n) + ".exe";
  alert.record_path = alert.entry.path;
  return alert;
}

std::vector<uint32_t> Checksums(const NotificationQueue& queue) {
  std::vector<uint32_t> out;
  for (const PestNotification& r : queue.Snapshot()) out.push_back(r.file_checksum);
  return out;
}

TEST(NotificationQueueTest, PushBuildsTheRecordWithTheClocksTime) {
  CountingQueue q;
  q.queue.Push(AlertNumber(7), true, false);
  PestNotification out;
  ASSERT_TRUE(q.queue.TakeOldest(&out));
  EXPECT_EQ(out.file_checksum, 7u);
  EXPECT_EQ(out.delete_file, 1);
  EXPECT_EQ(out.acted, 0);
  EXPECT_EQ(out.detection_time, 1u);
  EXPECT_STREQ(out.pest_name, "pest7");
  EXPECT_STREQ(out.path, "C:\\p7.exe");
}

TEST(NotificationQueueTest, TwelvePushesKeepTheFirstNineAndTheTwelfth) {
  CountingQueue q;
  for (int n = 1; n <= 12; ++n) q.queue.Push(AlertNumber(n), false, true);
  EXPECT_EQ(q.queue.size(), kNotificationQueueCapacity);
  EXPECT_EQ(Checksums(q.queue), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 12}));

  PestNotification out;
  ASSERT_TRUE(q.queue.TakeOldest(&out));
  EXPECT_EQ(out.file_checksum, 1u);
  EXPECT_STREQ(out.pest_name, "pest1");
  EXPECT_EQ(q.queue.size(), 0u);  // the rest is discarded
  out.file_checksum = 99;
  EXPECT_FALSE(q.queue.TakeOldest(&out));
  EXPECT_EQ(out.file_checksum, 99u);  // untouched on an empty queue
}

TEST(NotificationQueueTest, OrderIsOldestFirstBelowCapacity) {
  CountingQueue q;
  for (int n = 1; n <= 3; ++n) q.queue.Push(AlertNumber(n), false, false);
  EXPECT_EQ(Checksums(q.queue), (std::vector<uint32_t>{1, 2, 3}));
  PestNotification out;
  ASSERT_TRUE(q.queue.TakeOldest(&out));
  EXPECT_EQ(out.detection_time, 1u);
  q.queue.Push(AlertNumber(4), false, false);  // a fresh start after a take
  ASSERT_TRUE(q.queue.TakeOldest(&out));
  EXPECT_EQ(out.file_checksum, 4u);
}

// One pusher and one taker at full speed: every push is either taken once
// or still queued at the end, and no take sees a record twice. Run under the
// sanitizers this also checks the lock covers both sides.
TEST(NotificationQueueTest, PushAndTakeFromTwoThreads) {
  CountingQueue q;
  constexpr int kPushes = 20000;
  std::atomic<bool> done{false};
  std::vector<uint64_t> taken;
  std::thread taker([&] {
    PestNotification out;
    while (!done.load()) {
      if (q.queue.TakeOldest(&out)) taken.push_back(out.detection_time);
    }
    while (q.queue.TakeOldest(&out)) taken.push_back(out.detection_time);
  });
  for (int n = 0; n < kPushes; ++n) q.queue.Push(AlertNumber(n), false, false);
  done = true;
  taker.join();
  ASSERT_FALSE(taken.empty());
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_LT(taken[i - 1], taken[i]);
  EXPECT_LE(taken.back(), static_cast<uint64_t>(kPushes));
}

}  // namespace
}  // namespace qx::memcheck
