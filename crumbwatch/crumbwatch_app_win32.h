// crumbwatch.exe: the spyware-cookie cleaner, a windowless program that
// watches the user's cookie folder and deletes the cookies the cookie list
// names unless their content holds a keep marker; it cleans the browsers'
// cookie databases (Firefox, the Chromium family) by the same lists.
#pragma once

#include <windows.h>

namespace qx::crumbwatch {

// Names the program shares with the programs that end or configure it.
constexpr char kInstanceMutex[] = "qxcrumbwatch_mutex";
constexpr char kExitSignalFile[] = "qxsa.dat";
constexpr char kStopEventName[] = "CWEX13";
constexpr char kWindowClass[] = "cwclass13";
constexpr char kSoundFileName[] = "cookiecrunch.wav";
// Settings value (under the suite's settings key) naming the archive
// password of spyware.dat; kDefaultArchivePassword when missing.
constexpr char kArchivePasswordValue[] = "CookieListPassword";
// Settings value (under the suite's settings key) naming more folders
// holding browser cookie stores, separated by ";": profile folders or a
// browser's own folder (docs/cookie-stores.md).
constexpr char kStoreFoldersValue[] = "CookieStoreFolders";
// Where the user's cookie folder is named (HKEY_CURRENT_USER).
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kCookiesValue[] = "Cookies";

// Runs the program; returns its exit code (0, 1 for a second instance or no
// mutex, -1 when the unpacking library or the lists cannot be loaded). Most
// ends are immediate (the process ends from another thread).
int RunCrumbwatch(HINSTANCE instance);

}  // namespace qx::crumbwatch
