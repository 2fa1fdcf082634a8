/*
 * Implements the bounded detection queue. Each method holds mutex_ for its whole body, so pushes
 * from the watch thread and takes from the pipe thread never interleave.
 */
#include "memcheck/notification_queue.h"

namespace qx::memcheck {

void NotificationQueue::Push(const PestAlert& alert, bool delete_file, bool acted) {
  PushRecord(MakeNotification(alert, delete_file, acted, clock_()));
}

void NotificationQueue::PushRecord(const PestNotification& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // At capacity, the newest record is popped first: twelve pushes leave 1 to 9, then 12.
  if (records_.size() >= kNotificationQueueCapacity) records_.pop_back();
  records_.push_back(record);
}

bool NotificationQueue::TakeOldest(PestNotification* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.empty()) return false;
  *out = records_.front();
  records_.clear();
  return true;
}

size_t NotificationQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

std::vector<PestNotification> NotificationQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

}  // namespace qx::memcheck
