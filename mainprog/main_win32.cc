// QuellixCl.exe: the suite's command-line main program (README.md).
//
// A window-subsystem program, so that the memory scanner and the keylogger
// detector, which start it without a console, never make a console window
// flash up. Its output goes to the standard output it was given (a pipe or
// file of the caller) or, when it has none, to the console of the program
// that started it (a command prompt), which it attaches to. A hand-over with
// /NoPause writes nothing.
#include <windows.h>

#include <string>

#include "common/port/wide_win32.h"
#include "desktop/folder_readers.h"
#include "desktop/stagehand_win32.h"
#include "mainprog/command_line.h"
#include "mainprog/engine_judge.h"
#include "mainprog/main_program.h"
#include "mainprog/action_log.h"

namespace qx::mainprog {
namespace {

class ConsoleOutput {
 public:
  explicit ConsoleOutput(bool wanted) {
    if (!wanted) return;
    HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (given != nullptr && given != INVALID_HANDLE_VALUE && ::GetFileType(given) != FILE_TYPE_UNKNOWN) {
      handle_ = given;
      DWORD mode = 0;
      console_ = ::GetConsoleMode(given, &mode) != 0;
      return;
    }
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    handle_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
    console_ = handle_ != nullptr;
    // The prompt was printed before this program wrote anything.
    if (console_) Write("\r\n");
  }

  void Line(const std::string& text) {
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += "\r\n";
    Write(line);
  }

 private:
  void Write(const std::string& utf8) {
    if (handle_ == nullptr) return;
    DWORD written = 0;
    if (console_) {
      const std::wstring wide = port::Widen(utf8);
      ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      ::WriteFile(handle_, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
  }

  HANDLE handle_ = nullptr;
  bool console_ = false;
};

int Main() {
  const std::vector<Argument> arguments = SplitCommandLine(port::Narrow(::GetCommandLineW()));
  Command command;
  std::string error;
  const bool parsed = ParseArguments(arguments, &command, &error);
  // A hand-over with /NoPause writes nothing (RunCommand keeps it silent);
  // the console is not even looked for.
  const bool silent = parsed && command.verb == Verb::kHandOver && command.no_pause;
  ConsoleOutput console(!silent);
  if (!parsed) {
    console.Line("QuellixCl: " + error);
    console.Line("Try 'QuellixCl /?'.");
    return kExitUsage;
  }
  EngineJudge judge;
  Environment environment;
  environment.data_folder = desktop::SuiteDataFolder(desktop::ReadSuiteFolders());
  environment.judge = &judge;
  environment.remove = [](const std::string& path) {
    return RemoveFile(path, [](const std::string& p) { return desktop::DeleteAtNextBoot(p); });
  };
  environment.now = [] { return UtcTimeText(); };
  environment.say = [&console](const std::string& line) { console.Line(line); };
  if (environment.data_folder.empty()) {
    if (!silent) console.Line("QuellixCl: the suite's folder cannot be found");
    return kExitFailed;
  }
  return RunCommand(command, environment);
}

}  // namespace
}  // namespace qx::mainprog

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    return qx::mainprog::Main();
  } catch (...) {
    return qx::mainprog::kExitFailed;
  }
}
