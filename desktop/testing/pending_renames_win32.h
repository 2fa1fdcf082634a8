// The system's list of files to delete or rename at the next boot, for
// tests that schedule a deletion: read it before, restore it after, so a
// test run leaves the machine's (or wine prefix's) list as it found it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace qx::desktop::testing {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValueW[] = L"PendingFileRenameOperations";

// The value's bytes (UTF-16 strings, REG_MULTI_SZ); empty when there is none.
inline std::vector<uint8_t> ReadPending() {
  HKEY key = nullptr;
  std::vector<uint8_t> bytes;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return bytes;
  DWORD size = 0;
  if (::RegQueryValueExW(key, kPendingValueW, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    bytes.resize(size);
    ::RegQueryValueExW(key, kPendingValueW, nullptr, nullptr, bytes.data(), &size);
    bytes.resize(size);
  }
  ::RegCloseKey(key);
  return bytes;
}

// Puts back what ReadPending gave; empty removes the value.
inline void RestorePending(const std::vector<uint8_t>& bytes) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (bytes.empty()) {
    ::RegDeleteValueW(key, kPendingValueW);
  } else {
    ::RegSetValueExW(key, kPendingValueW, 0, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  ::RegCloseKey(key);
}

}  // namespace qx::desktop::testing
