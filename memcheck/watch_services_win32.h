// The watch loop's services over the real system: the scan host library
// (qxserver) as ScanHost, and the alert dialog, the terminate step, the
// main-program launcher and the settings as WatchActions.
#pragma once

#include <windows.h>

#include "memcheck/action_seams.h"
#include "memcheck/watch_services.h"

namespace qx::memcheck {

class QxServerHost : public ScanHost {
 public:
  uint8_t Fpi2(uint32_t file_checksum, uint32_t second_file_checksum, uint32_t reserved_checksum,
               uint32_t memory_checksum, PEST_MATCH* match) override;
  bool IsFileExcluded(const std::string& path) override;
  bool AddExclusion(const std::string& path) override;
};

class SystemWatchActions : public WatchActions {
 public:
  // The seams are borrowed and must outlive this object.
  SystemWatchActions(HINSTANCE instance, StartupCleaner& cleaner, NotificationPush& notifications)
      : instance_(instance), cleaner_(cleaner), notifications_(notifications) {}

  desktop::MemScannerOptions ReadSettings() override;
  int32_t ShowAlert(const PestAlert& alert) override;
  void PushNotification(const PestAlert& alert, bool delete_file, bool acted) override;
  int32_t CleanStartupReferences(const std::string& path) override;
  void ShowRemovedReferences(int32_t count) override;
  void ShowCannotExclude(const std::string& path) override;
  TerminateOutcome TerminateProcess(uint32_t process_id, uint64_t creation_time, const std::string& path,
                                    bool delete_file) override;
  void LaunchMainProgram(const std::string& path, const desktop::MemScannerOptions& settings,
                         const std::string& pest_name) override;

 private:
  HINSTANCE instance_;
  StartupCleaner& cleaner_;
  NotificationPush& notifications_;
};

}  // namespace qx::memcheck
