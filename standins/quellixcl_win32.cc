// QuellixCl.exe stand-in: records how the suite starts its main program.
// It appends its whole command line (as GetCommandLineA gives it, quotes
// included) and CR LF to "QuellixCl.log" beside itself, then exits with the
// code in the DWORD value "QuellixClExitCode" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Hollenby\Quellix (0 when the value is missing
// or not a DWORD). It acts on no option: deleting, quarantining, logging and
// mailing are the real program's business.
#include <windows.h>

#include <string>

namespace {

constexpr char kLogName[] = "QuellixCl.log";
constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
constexpr char kExitCodeValue[] = "QuellixClExitCode";
constexpr int kAttempts = 100;  // a concurrent writer holds the log for a moment only
constexpr DWORD kRetryMs = 20;

std::string LogPath() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\') + 1) + kLogName;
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

DWORD ConfiguredExitCode() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  DWORD code = 0;
  DWORD size = sizeof code;
  const LONG status = RegQueryValueExA(key, kExitCodeValue, nullptr, &type, reinterpret_cast<BYTE*>(&code), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof code ? code : 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  AppendLine(LogPath(), std::string(GetCommandLineA()) + "\r\n");
  return static_cast<int>(ConfiguredExitCode());
}
