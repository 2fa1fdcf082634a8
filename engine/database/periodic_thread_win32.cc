// Windows side of the periodic thread: a raw system thread that waits on a
// stop event and then either returns (an ordinary stop, joined) or, when the
// library is unloading, parks in a system call until the stopper terminates
// it (see periodic_thread.h for why).
#include <windows.h>

#include <atomic>

#include "engine/database/periodic_thread.h"

namespace qx::engine {
namespace {

enum Phase : int { kNotStarted, kRunning, kCancelled };

// How long the stopper waits for a terminated thread to be gone. The thread
// is blocked in the system by then, so the wait only tidies up; it is
// bounded so that no unload can hang on it.
constexpr DWORD kTerminationWaitMs = 5000;

}  // namespace

struct PeriodicThread::State {
  HANDLE stop = nullptr;    // manual reset: set by Stop()
  HANDLE parked = nullptr;  // manual reset: set by the thread as its last act
  HANDLE never = nullptr;   // never set: the parked thread blocks on it
  HANDLE thread = nullptr;
  std::atomic<int> phase{kNotStarted};
  std::atomic<bool> park{false};  // set before `stop` when unloading
  uint32_t period_ms = 0;
  std::function<void()> tick;
  bool stopped = false;
};

namespace {

DWORD WINAPI ThreadMain(void* argument) {
  auto* state = static_cast<PeriodicThread::State*>(argument);
  int expected = kNotStarted;
  if (state->phase.compare_exchange_strong(expected, kRunning)) {
    while (WaitForSingleObject(state->stop, state->period_ms) == WAIT_TIMEOUT) state->tick();
  }
  if (!state->park.load()) return 0;
  // Signal and block in one call: once the stopper sees "parked", this
  // thread runs no instruction of this library again.
  SignalObjectAndWait(state->parked, state->never, INFINITE, FALSE);
  return 0;
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr) CloseHandle(*handle);
  *handle = nullptr;
}

}  // namespace

PeriodicThread::PeriodicThread(uint32_t period_ms, std::function<void()> tick) : state_(new State) {
  state_->period_ms = period_ms;
  state_->tick = std::move(tick);
  state_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state_->parked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state_->never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state_->stop != nullptr && state_->parked != nullptr && state_->never != nullptr) {
    // Without a thread there is simply no eviction; lookups work as before.
    state_->thread = CreateThread(nullptr, 0, ThreadMain, state_.get(), 0, nullptr);
  }
}

PeriodicThread::~PeriodicThread() { Stop(StopMode::kWait); }

void PeriodicThread::Stop(StopMode mode) {
  State& s = *state_;
  if (s.stopped) return;
  s.stopped = true;
  // At process exit the system has already ended every other thread (maybe
  // in the middle of a wait or a tick): there is nothing to stop or wait for,
  // and the handles go with the process.
  if (mode == StopMode::kAbandon) return;
  if (s.thread != nullptr && mode == StopMode::kWait) {
    // Not under the loader lock: the thread starts (if it had not), sees the
    // event and returns.
    SetEvent(s.stop);
    WaitForSingleObject(s.thread, INFINITE);
  } else if (s.thread != nullptr) {
    s.park.store(true);
    SetEvent(s.stop);
    int expected = kNotStarted;
    if (!s.phase.compare_exchange_strong(expected, kCancelled)) {
      // Running: it parks after finishing the tick in progress. A tick never
      // needs the loader lock, so this wait cannot deadlock in DllMain.
      HANDLE handles[2] = {s.parked, s.thread};
      WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    // Either parked in the system or not yet started (waiting for the loader
    // lock this thread holds, so it runs none of our code and holds nothing):
    // end it where it stands.
    TerminateThread(s.thread, 0);
    WaitForSingleObject(s.thread, kTerminationWaitMs);
  }
  CloseIfOpen(&s.thread);
  CloseIfOpen(&s.stop);
  CloseIfOpen(&s.parked);
  CloseIfOpen(&s.never);
}

}  // namespace qx::engine
