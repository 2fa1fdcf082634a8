// Exit-signal watch through folder change notifications.
#include <windows.h>

#include "desktop/exit_signal_watcher.h"

namespace qx::desktop {

bool ExitSignalWatcher::WatchFolder(const std::string& folder, const std::string& name) {
  const std::string path = folder + "\\" + name;
  HANDLE change = ::FindFirstChangeNotificationA(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (change == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (::WaitForSingleObject(change, INFINITE) != WAIT_OBJECT_0) break;
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ::FindCloseChangeNotification(change);
      return true;
    }
    if (!::FindNextChangeNotification(change)) break;
  }
  ::FindCloseChangeNotification(change);
  return false;
}

}  // namespace qx::desktop
