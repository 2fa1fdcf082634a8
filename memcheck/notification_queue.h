// NotificationQueue: the detections waiting for the companion pipe. The
// watch thread pushes, the pipe thread takes; a lock guards both. It holds
// at most kNotificationQueueCapacity records: pushing onto a full queue
// replaces the newest record, so the oldest detections are kept. Taking
// hands out the oldest record and discards the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "memcheck/action_seams.h"
#include "memcheck/pest_notification.h"

namespace qx::memcheck {

constexpr size_t kNotificationQueueCapacity = 10;

class NotificationQueue : public NotificationPush {
 public:
  // Returns the current time as a FILETIME value.
  using Clock = std::function<uint64_t()>;

  explicit NotificationQueue(Clock clock = &CurrentFileTime) : clock_(std::move(clock)) {
    records_.reserve(kNotificationQueueCapacity);
  }
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // Queues the record of a detection, stamped with the clock's time. On a
  // full queue the newest record is dropped first.
  void Push(const PestAlert& alert, bool delete_file, bool acted) override;
  // The same with a record already built.
  void PushRecord(const PestNotification& record);

  // When the queue holds records: copies the oldest to *out, empties the
  // queue and returns true. Otherwise returns false and leaves *out alone.
  // The test for emptiness and the taking are one step under the lock.
  bool TakeOldest(PestNotification* out);

  size_t size() const;
  // A copy of the records, oldest first (for tests and diagnostics).
  std::vector<PestNotification> Snapshot() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::vector<PestNotification> records_;
};

}  // namespace qx::memcheck
