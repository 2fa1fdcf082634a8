// Exit-signal watch through folder change notifications.
#include <windows.h>

#include "common/port/wide_win32.h"
#include "desktop/exit_signal_watcher.h"

namespace qx::desktop {

bool ExitSignalWatcher::WatchFolder(const std::string& folder, const std::string& name) {
  const std::wstring path = port::WidePath(folder + "\\" + name);
  // FALSE watches only the folder itself; FILE_NOTIFY_CHANGE_FILE_NAME signals when file names are
  // created, renamed or deleted.
  HANDLE change = ::FindFirstChangeNotificationW(port::WidePath(folder).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (change == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    // Any wait result other than signalled ends the watch with false.
    if (::WaitForSingleObject(change, INFINITE) != WAIT_OBJECT_0) break;
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ::FindCloseChangeNotification(change);
      return true;
    }
    // Rearms the handle for the next change; failure ends the watch.
    if (!::FindNextChangeNotification(change)) break;
  }
  ::FindCloseChangeNotification(change);
  return false;
}

}  // namespace qx::desktop
