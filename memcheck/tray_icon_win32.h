// The notification-area icon of the memory scanner's hidden window: added on
// request (message 1026) and removed when the program ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qx::memcheck {

// The notification-area record in its original (version 1) form: the form
// every shell accepts. 88 bytes in the 32-bit build.
struct LegacyNotifyIconData {
  DWORD size;
  HWND window;
  UINT id;
  UINT flags;
  UINT callback_message;
  HICON icon;
  char tip[64];
};
#if !defined(_WIN64)
static_assert(sizeof(LegacyNotifyIconData) == 88, "NOTIFYICONDATAA version 1 is 88 bytes");
#else
static_assert(sizeof(LegacyNotifyIconData) == 104, "NOTIFYICONDATAA version 1 is 104 bytes in 64-bit code");
#endif
static_assert(offsetof(LegacyNotifyIconData, tip) == sizeof(LegacyNotifyIconData) - 64, "NOTIFYICONDATAA.szTip");

// What the program keeps of its tray window and icon.
struct TrayIcon {
  std::atomic<HWND> window{nullptr};  // set by the tray thread, read by the main thread
  HICON icon = nullptr;   // icon resource 103
  char tip[256] = {};     // "Quellix Memory Scanner"
  char class_name[256] = {};
};

// Adds the icon (identifier 1, callback message 1025, the tip). Tries the
// version 1 record first and, if the shell refuses it, the system's current
// record. True when the shell took the icon.
bool AddTrayIcon(const TrayIcon& tray);
// Removes the icon; false when there was none.
bool DeleteTrayIcon(const TrayIcon& tray);

}  // namespace qx::memcheck
