// Stagehand over the real system (Windows builds): the delayed move with no
// target on the NT family, "wininit.ini" in the Windows folder on the 95
// family.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/stagehand.h"

namespace qx::desktop {

class SystemStagehand : public StagehandSystem {
 public:
  bool IsNtFamily() override;
  bool FullPath(const std::string& path, size_t max_length, std::string* out) override;
  bool ShortPath(const std::string& path, size_t max_length, std::string* out) override;
  bool Exists(const std::string& path) override;
  bool DeleteAtReboot(const std::string& path) override;
  bool ReadWininit(std::string* text) override;
  bool WriteWininit(const std::string& text) override;

 private:
  std::string WininitPath();
};

// Schedules path (UTF-8) for deletion at the next boot; the Stagehand result
// code (kStagehandScheduled when done).
int32_t DeleteAtNextBoot(const std::string& path);

}  // namespace qx::desktop
