// Exit-signal watch through inotify: names created, deleted or moved in the
// folder count as file-name changes.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/exit_signal_watcher.h"

namespace qx::desktop {

bool ExitSignalWatcher::WatchFolder(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(fd);
    return false;
  }
  alignas(struct inotify_event) char events[4096];
  for (;;) {
    // One read drains the pending events: one notification, then the check.
    const ssize_t n = ::read(fd, events, sizeof(events));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The folder went away (or the watch was dropped): nothing left to watch.
    bool watch_gone = false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      if (event->mask & IN_IGNORED) watch_gone = true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
      ::close(fd);
      return true;
    }
    if (watch_gone) break;
  }
  ::close(fd);
  return false;
}

}  // namespace qx::desktop
