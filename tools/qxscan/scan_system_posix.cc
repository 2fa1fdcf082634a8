/*
 * POSIX side of the system layer: stat() classifies paths, argv is taken as given, and getcwd()
 * reads the current folder with a growing buffer. CatchInterrupts installs OnInterrupt for SIGINT
 * and SIGTERM; the handler only raises g_interrupted, which Interrupted() polls. InterruptsHeldOff
 * blocks both signals in the calling thread and keeps the old mask as raw bytes in saved_, so the
 * header needs no signal.h.
 */
#include "tools/qxscan/scan_system.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace qx::qxscan {
namespace {

// The constructor and destructor memcpy a whole sigset_t into saved_, so it must fit in those 256
// bytes.
static_assert(sizeof(sigset_t) <= 256, "InterruptsHeldOff keeps a sigset_t");

// volatile sig_atomic_t is the type a signal handler may write; Interrupted() reads it from any
// thread.
volatile sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int signal_number) {
  g_interrupted = 1;
  // A second interrupt ends the process the default way.
  struct sigaction dflt;
  std::memset(&dflt, 0, sizeof dflt);
  dflt.sa_handler = SIG_DFL;
  sigaction(signal_number, &dflt, nullptr);
  // Both signals go back to default, so a SIGTERM after a SIGINT (or the reverse) also ends the
  // process at once.
  sigaction(signal_number == SIGINT ? SIGTERM : SIGINT, &dflt, nullptr);
}

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

PathKind GetPathKind(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link or a path that cannot be examined both give kMissing.
  if (stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

bool ProgramArguments(int argc, char** argv, std::vector<std::string>* out, std::string* /*error*/) {
  out->assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  return true;
}

bool CurrentFolder(std::string* folder) {
  // The buffer starts at PATH_MAX + 1 and doubles on ERANGE for at most 8 calls: with a PATH_MAX
  // of 4096 that is 4097, 8194, … up to 4097 × 128 bytes. Any other errno fails at once.
  std::vector<char> buffer(PATH_MAX + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      *folder = buffer.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  return false;
}

NameEncoding NativeNameEncoding() { return NameEncoding::kUtf8; }
PathStyle NativePathStyle() { return PathStyle::kPosix; }
int InterruptedExitStatus() { return 128 + SIGINT; }

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls the signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

InterruptsHeldOff::InterruptsHeldOff() {
  const sigset_t block = InterruptSignals();
  sigset_t old;
  // pthread_sigmask affects only the calling thread; threads it starts meanwhile inherit the
  // blocked set.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::memcpy(saved_, &old, sizeof old);
}

InterruptsHeldOff::~InterruptsHeldOff() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  // Restoring the saved mask, rather than unblocking, keeps signals blocked when an outer holder
  // had already blocked them.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace qx::qxscan
