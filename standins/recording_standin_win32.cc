#include "standins/recording_standin_win32.h"

#include <windows.h>

#include <string>

namespace qx::standins {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
constexpr int kAttempts = 100;  // a concurrent writer holds the log for a moment only
constexpr DWORD kRetryMs = 20;

std::string LogPath(const char* log_name) {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\') + 1) + log_name;
}

bool AppendLine(const std::string& path, const std::string& line) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
      Sleep(kRetryMs);
      continue;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size();
  }
  return false;
}

DWORD ConfiguredExitCode(const char* exit_code_value) {
  HKEY key = nullptr;
  // The suite's key lives in the 32-bit view (the flag is ignored where the
  // system has one view).
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD type = 0;
  DWORD code = 0;
  DWORD size = sizeof code;
  const LONG status = RegQueryValueExA(key, exit_code_value, nullptr, &type, reinterpret_cast<BYTE*>(&code), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof code ? code : 0;
}

}  // namespace

int RunRecordingStandIn(const char* log_name, const char* exit_code_value) {
  AppendLine(LogPath(log_name), std::string(GetCommandLineA()) + "\r\n");
  return static_cast<int>(ConfiguredExitCode(exit_code_value));
}

}  // namespace qx::standins
