// qxmemctl: controls the running memory scanner through its window and
// reads its detections from the notification pipe.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/qxmemctl/commands.h"
#include "tools/qxmemctl/options.h"
#include "tools/qxmemctl/scanner_link_win32.h"

namespace {

// Signalled by the console handler and handed to WindowsScannerLink; created manual-reset, so it
// stays set once signalled.
HANDLE g_interrupt = nullptr;

// Sets only the event. Returning TRUE marks Ctrl+C, Ctrl+Break and console close as handled; other
// events go on to the next handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::SetEvent(g_interrupt);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qx::memctl;
  Options options;
  std::string error;
  // Parse errors and --help are dealt with before any Windows object is created.
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << "qxmemctl: " << error << "\nTry 'qxmemctl --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << UsageText();
    return kExitOk;
  }
  try {
    g_interrupt = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // If the event cannot be created, no handler is installed and Ctrl+C keeps its default
    // handling.
    if (g_interrupt != nullptr) ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    WindowsScannerLink link(g_interrupt);
    return RunCommand(options, link, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "qxmemctl: " << e.what() << "\n";
    return kExitFailed;
  }
}
