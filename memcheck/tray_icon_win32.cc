/*
 * Adds and removes the notification-area icon by filling a record from the shared TrayIcon and
 * passing it to Shell_NotifyIconA. Notify tries the fixed-size version 1 layout first and falls
 * back to the system's full record only when the shell refuses it. Both records carry the same
 * identifier, flags, callback message, icon and tip, so either call refers to the same icon.
 */
#include "memcheck/tray_icon_win32.h"

#include <shellapi.h>

#include <cstring>

#include "memcheck/tray_protocol.h"

namespace qx::memcheck {
namespace {

// Copies a NUL-terminated text into a field, cut to fit, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  // strnlen stops at N - 1, so a 256-byte TrayIcon tip copied into the 64-byte legacy field keeps
  // at most 63 characters plus the terminator.
  const size_t n = ::strnlen(text, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

constexpr UINT kIconId = 1;
constexpr UINT kIconFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;

LegacyNotifyIconData Legacy(const TrayIcon& tray) {
  LegacyNotifyIconData record;
  std::memset(&record, 0, sizeof(record));
  record.size = sizeof(record);
  record.window = tray.window;
  record.id = kIconId;
  record.flags = kIconFlags;
  record.callback_message = kIconCallbackMessage;
  record.icon = tray.icon;
  CopyText(record.tip, tray.tip);
  return record;
}

NOTIFYICONDATAA Current(const TrayIcon& tray) {
  NOTIFYICONDATAA record;
  std::memset(&record, 0, sizeof(record));
  record.cbSize = sizeof(record);
  record.hWnd = tray.window;
  record.uID = kIconId;
  record.uFlags = kIconFlags;
  record.uCallbackMessage = kIconCallbackMessage;
  record.hIcon = tray.icon;
  CopyText(record.szTip, tray.tip);
  return record;
}

bool Notify(DWORD action, const TrayIcon& tray) {
  LegacyNotifyIconData legacy = Legacy(tray);
  if (::Shell_NotifyIconA(action, reinterpret_cast<NOTIFYICONDATAA*>(&legacy))) return true;
  NOTIFYICONDATAA current = Current(tray);
  return ::Shell_NotifyIconA(action, &current) != FALSE;
}

}  // namespace

bool AddTrayIcon(const TrayIcon& tray) { return Notify(NIM_ADD, tray); }

bool DeleteTrayIcon(const TrayIcon& tray) { return Notify(NIM_DELETE, tray); }

}  // namespace qx::memcheck
