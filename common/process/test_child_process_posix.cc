/*
 * POSIX side of the test child-process helper: Start spawns the program with posix_spawn and the
 * current environment, and Wait reaps it with waitpid. running_ is set only by a successful Start
 * and cleared by Wait, so Kill, the destructor and a second Wait do nothing once the child has
 * been reaped.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/process/test_child_process.h"

extern char** environ;

namespace qx::test_support {

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // args owns the strings, so the pointers in argv stay valid through posix_spawn; program itself
  // is passed as argv[0].
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  id_ = static_cast<uint32_t>(pid);
  running_ = true;
  return true;
}

int ChildProcess::Wait() {
  if (!running_) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(id_), &status, 0);
  } while (r < 0 && errno == EINTR);
  running_ = false;
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(static_cast<pid_t>(id_), SIGKILL);
  Wait();
}

}  // namespace qx::test_support
