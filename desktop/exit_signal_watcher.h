// ExitSignalWatcher: how an installer or updater ends a running companion
// program, by creating a named file (the exit signal) in the program's
// folder. The watcher waits for file-name changes in that folder (not its
// subfolders) and checks for the file after each one, so a file left over
// from before the watch began is noticed only at the next change. It never
// deletes the file.
#pragma once

#include <functional>
#include <string>

namespace qx::desktop {

class ExitSignalWatcher {
 public:
  // Blocks until the file `name` has appeared in the module folder: true.
  // False when watching is impossible (no module folder, change
  // notifications unavailable or failing).
  static bool Watch(const std::string& name);
  // The same in a given folder (no trailing separator).
  static bool WatchFolder(const std::string& folder, const std::string& name);
};

// Starts the exit-signal thread: it runs ExitSignalWatcher::Watch(name) and
// ends the whole process with exit code 0 when the file appears. When
// watching is impossible it calls on_unavailable (may be empty; called on
// the watcher's thread, exceptions are swallowed) and ends only itself.
// False when the thread cannot be started.
bool StartExitSignalThread(const std::string& name, std::function<void()> on_unavailable = {});

}  // namespace qx::desktop
