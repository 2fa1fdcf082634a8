// Pausing walks and running them on threads of their own: the pause gate,
// the count of running asynchronous scans and the named semaphore that tells
// every process whether any of them runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/base/manual_reset_event.h"
#include "common/port/named_semaphore.h"

namespace qx::engine {

// Name of the semaphore shared by every process that loads the engine: its
// count is 1 while this process runs asynchronous scans.
constexpr char kAsyncSemaphoreName[] = "QXENGINEASYNCZERO";

// The paused flag and the pause event. A pause only holds walks once an
// asynchronous scan has been started in this process; before that the event
// stays set and a walk passes.
class PauseGate {
 public:
  void Pause();
  void Resume();
  // Called before each folder entry: waits while the event is reset.
  void WaitWhilePaused();
  void NoteAsyncStarted() { async_started_.store(true); }

 private:
  ManualResetEvent event_{true};
  std::atomic<bool> paused_{false};
  std::atomic<bool> async_started_{false};
};

// Runs scans on threads of their own and counts them.
class AsyncScans {
 public:
  // Opens (or creates) the named semaphore. False when it cannot be had;
  // scans still run, and waiting then only consults the local count.
  bool Open();

  // Starts work on a new thread. The count goes up first, so that a waiter
  // never misses a scan that is starting; when the thread cannot be created
  // the count is taken back and false returned. work runs once; it must not
  // throw.
  bool Start(std::function<void()> work);

  // True as soon as no asynchronous scan runs; false when scans still run
  // after timeout_ms (checked every 100 ms, at least once when any runs).
  bool WaitForAll(int32_t timeout_ms);

  int32_t running() const;

  // Test hook: the poll interval of WaitForAll (default 100 ms).
  void set_poll_interval_ms(int32_t ms) { poll_ms_ = ms; }

 private:
  void Finished();
  bool AnyRunning();

  mutable std::mutex mutex_;
  int32_t running_ = 0;
  port::NamedSemaphore semaphore_;
  bool semaphore_open_ = false;
  int32_t poll_ms_ = 100;
};

}  // namespace qx::engine
