// qxmemcheck.exe: the memory scanner, a windowless tray program.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "common/port/wide_win32.h"
#include "memcheck/memcheck_app_win32.h"

namespace {

// The arguments as the system has them (the wide command line), as UTF-8;
// the program's own name first.
std::vector<std::string> WideArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(qx::port::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
  try {
    const std::vector<std::string> arguments = WideArguments();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return qx::memcheck::RunMemCheck(instance, static_cast<int>(argv.size()), argv.data());
  } catch (...) {
    return 0;
  }
}
