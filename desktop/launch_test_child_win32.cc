// Test child of the launcher tests: appends its full command line, then
// (after a short pause, so a caller that did not wait would miss it) the
// line "ended", to "<its own path>.log", and exits with the code in the
// environment variable QX_TEST_CHILD_EXIT (default 0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Append(const std::string& log, const std::string& line) {
  if (std::FILE* f = std::fopen(log.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main() {
  char self[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 99;
  const std::string log = std::string(self, n) + ".log";
  Append(log, ::GetCommandLineA());
  ::Sleep(300);
  Append(log, "ended");
  const char* code = std::getenv("QX_TEST_CHILD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
