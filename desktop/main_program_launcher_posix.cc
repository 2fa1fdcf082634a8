// Natively there is no main program to start: the launcher's users are
// tested with their own ProcessStarter.
#include "desktop/main_program_launcher.h"

namespace qx::desktop {
namespace {

class NoProcessStarter : public ProcessStarter {
 public:
  LaunchResult RunAndWait(const std::string& /*program_path*/, const std::string& /*command_line*/,
                          uint32_t /*wait_limit_ms*/) override {
    return LaunchResult::kNotStarted;
  }
};

}  // namespace

ProcessStarter& SystemProcessStarter() {
  static NoProcessStarter starter;
  return starter;
}

}  // namespace qx::desktop
