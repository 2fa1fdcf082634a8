// A background thread that calls a function at a fixed interval until it is
// stopped: the signature database's eviction thread.
//
// Stopping must be safe where the library is being unloaded. On Windows that
// stop runs inside DllMain under the loader lock, where joining a thread
// deadlocks (an exiting thread needs that lock) and a thread left running
// would execute code of an unmapped image. So there (kUnload) the thread does
// not exit on its own: asked to stop, it finishes its current call, signals
// that it is parked and blocks in one system call (it never returns into
// this library), and the stopper then terminates it. A thread that has not
// yet reached this library's code is waiting for the loader lock the stopper
// holds, so it is terminated at once. Everywhere else (kWait) the thread is
// woken and joined: a thread terminated outside the loader lock may be
// stopped inside the system's own thread start-up, holding the loader lock
// for ever, after which no thread of the process starts or exits again. At
// process exit the system has already ended the thread, so nothing is waited
// for. Natively every stop is an ordinary wake and join.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace qx::engine {

class PeriodicThread {
 public:
  enum class StopMode {
    kWait,     // wake the thread and join it (never under the loader lock)
    kUnload,   // the library is unloading under the loader lock: park and end it
    kAbandon,  // the process is exiting: the thread is gone, wait for nothing
  };

  // Starts the thread; it calls tick every period_ms milliseconds (waiting,
  // not sleeping, so Stop() wakes it at once). tick must not throw.
  PeriodicThread(uint32_t period_ms, std::function<void()> tick);
  // Stops with kWait unless Stop() ran before.
  ~PeriodicThread();
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  // Idempotent. After it returns, tick is not running and will not run again.
  // Must not be called from inside tick.
  void Stop(StopMode mode);

  struct State;  // defined by each platform's source file

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qx::engine
