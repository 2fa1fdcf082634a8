#include "desktop/exit_signal_watcher.h"

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "common/base/data_folders.h"
#include "common/port/system.h"

namespace qx::desktop {

bool ExitSignalWatcher::Watch(const std::string& name) {
  std::string folder;
  if (!ExecutableFolder(&folder)) return false;
  return WatchFolder(folder, name);
}

bool StartExitSignalThread(const std::string& name, std::function<void()> on_unavailable) {
  try {
    std::thread watcher([name, on_unavailable = std::move(on_unavailable)] {
      // Nothing may leave the thread; without a watch the program goes on
      // without this exit path.
      try {
        if (ExitSignalWatcher::Watch(name)) {
          port::TerminateCurrentProcess();
          std::_Exit(0);  // only if the process could not be opened for termination
        }
        if (on_unavailable) on_unavailable();
      } catch (...) {
      }
    });
    watcher.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace qx::desktop
