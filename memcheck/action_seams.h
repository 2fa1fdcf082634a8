// Two steps of acting on a detected pest that later work fills in: the
// startup-reference cleaner and the companion pipe's notification queue.
// Until then the program uses the stand-ins below (nothing removed, nothing
// queued).
#pragma once

#include <cstdint>
#include <string>

#include "memcheck/pest_alert.h"

namespace qx::memcheck {

class StartupCleaner {
 public:
  virtual ~StartupCleaner() = default;
  // Removes the startup references to the file at path; the number removed.
  virtual int32_t Clean(const std::string& path) = 0;
};

class NotificationPush {
 public:
  virtual ~NotificationPush() = default;
  // Queues a notification of the detection for the companion pipe.
  virtual void Push(const PestAlert& alert, bool delete_file, bool acted) = 0;
};

class NoStartupCleaner : public StartupCleaner {
 public:
  int32_t Clean(const std::string& /*path*/) override { return 0; }
};

class NoNotificationPush : public NotificationPush {
 public:
  void Push(const PestAlert& /*alert*/, bool /*delete_file*/, bool /*acted*/) override {}
};

}  // namespace qx::memcheck
