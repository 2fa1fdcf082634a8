#include "standins/recording_standin_win32.h"

#include <windows.h>

#include <string>

namespace qx::standins {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
constexpr int kAttempts = 100;  // a concurrent writer holds the log for a moment only
constexpr DWORD kRetryMs = 20;

// UTF-16 text as UTF-8.
std::string Utf8(const wchar_t* wide) {
  // With length -1 the count includes the terminating zero, so n is 1 for an empty string and 0 on
  // failure; both give an empty result, and the final resize drops the zero.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

std::wstring LogPath(const char* log_name) {
  std::wstring self(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
  self.resize(n);
  std::wstring name;
  for (const char* c = log_name; *c != '\0'; ++c) name += static_cast<wchar_t>(*c);  // ASCII names only
  return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

bool AppendLine(const std::wstring& path, const std::string& line) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // FILE_APPEND_DATA sends each write to the end. Sharing only reading makes a second copy
    // writing at the same moment fail with a sharing violation, which is retried 100 times 20 ms
    // apart (about two seconds); any other error gives up at once.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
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
  // Zero also for a missing value, a value of another type such as REG_SZ, or one of another size.
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof code ? code : 0;
}

}  // namespace

int RunRecordingStandIn(const char* log_name, const char* exit_code_value) {
  AppendLine(LogPath(log_name), Utf8(GetCommandLineW()) + "\r\n");
  return static_cast<int>(ConfiguredExitCode(exit_code_value));
}

}  // namespace qx::standins
