#include "tools/qxscan/scan_system.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <vector>

#include "common/port/text.h"
#include "common/port/wide_win32.h"

namespace qx::qxscan {
namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_interrupted.exchange(true)) return FALSE;  // a second one: the default handler ends us
      if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process when this handler returns: give the
        // main thread the moment it needs to write the summary and exit.
        Sleep(2000);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

PathKind GetPathKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  // Device names ("NUL", "COM1", "\\.\...") and pipes are no disk files:
  // open without access rights (which never waits) and ask.
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A file that cannot be opened at all is left to the scan, which reports
  // it as unreadable.
  if (handle == INVALID_HANDLE_VALUE) return PathKind::kFile;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? PathKind::kFile : PathKind::kOther;
}

bool ProgramArguments(int argc, char** argv, std::vector<std::string>* out, std::string* error) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    out->assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return true;
  }
  std::vector<std::string> arguments;
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    const std::string utf8 = qx::port::Narrow(wide[i]);
    std::string ansi;
    if (qx::port::AnsiPathFor(utf8, static_cast<size_t>(-2), &ansi)) {
      arguments.push_back(std::move(ansi));
    } else {
      *error = "the argument " + qx::port::Utf8ToAnsiMarked(utf8, '?') +
               " cannot be written in this system's code page, and names no file with a short name";
      ok = false;
    }
  }
  LocalFree(wide);
  if (ok) *out = std::move(arguments);
  return ok;
}

// In the form the arguments have (ANSI, ProgramArguments): the exact form,
// else the short form; false when the folder has neither, rather than a
// name with look-alike characters that would lead elsewhere.
bool CurrentFolder(std::string* folder) {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed + 1);
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return false;
  const std::string utf8 = qx::port::Narrow(std::wstring_view(buffer.data(), length));
  return qx::port::AnsiPathFor(utf8, static_cast<size_t>(-2), folder);
}

NameEncoding NativeNameEncoding() { return NameEncoding::kAnsi; }
PathStyle NativePathStyle() { return PathStyle::kWindows; }
int InterruptedExitStatus() { return 2; }

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool Interrupted() { return g_interrupted.load(); }

InterruptsHeldOff::InterruptsHeldOff() : saved_{} {}
InterruptsHeldOff::~InterruptsHeldOff() = default;

}  // namespace qx::qxscan
