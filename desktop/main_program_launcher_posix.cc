// Natively there is no main program to start: the launcher's users are
// tested with their own ProcessStarter.
#include "desktop/main_program_launcher.h"

namespace qx::desktop {
namespace {

class NoProcessStarter : public ProcessStarter {
 public:
  bool RunAndWait(const std::string& /*program_path*/, const std::string& /*command_line*/) override {
    return false;
  }
};

}  // namespace

ProcessStarter& SystemProcessStarter() {
  static NoProcessStarter starter;
  return starter;
}

}  // namespace qx::desktop
