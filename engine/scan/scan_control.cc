/*
 * Implements the pause gate and the count of asynchronous scans. Start and Finished keep the
 * shared semaphore raised while the local count is above zero, so AnyRunning asks the semaphore
 * when one is open and the local count otherwise.
 */
#include "engine/scan/scan_control.h"

#include <chrono>
#include <thread>
#include <utility>

namespace qx::engine {

void PauseGate::Pause() {
  // Before any asynchronous scan the event stays set, so a walk passes even while paused_ is true.
  if (async_started_.load()) event_.Reset();
  paused_.store(true);
}

void PauseGate::Resume() {
  if (async_started_.load()) event_.Set();
  paused_.store(false);
}

void PauseGate::WaitWhilePaused() {
  if (paused_.load()) event_.Wait();
}

bool AsyncScans::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!semaphore_open_) semaphore_open_ = semaphore_.Open(kAsyncSemaphoreName);
  return semaphore_open_;
}

int32_t AsyncScans::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool AsyncScans::Start(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the step from 0 to 1 raises the semaphore.
    if (++running_ == 1 && semaphore_open_) semaphore_.Raise();
  }
  try {
    std::thread([this, work = std::move(work)] {
      work();
      Finished();
    }).detach();
    return true;
  } catch (...) {
    // Undoes the increment above, since no thread will call Finished.
    Finished();
    return false;
  }
}

void AsyncScans::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--running_ == 0 && semaphore_open_) semaphore_.TakeBackWithoutWaiting();
}

bool AsyncScans::AnyRunning() {
  if (semaphore_open_) return semaphore_.IsSignalled();
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ > 0;
}

bool AsyncScans::WaitForAll(int32_t timeout_ms) {
  if (!AnyRunning()) return true;
  // The round count ignores poll_ms_: a timeout of 250 ms gives 2 rounds, so false comes after the
  // second sleep.
  const int32_t rounds_allowed = timeout_ms / 100;
  for (int32_t rounds = 1;; ++rounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms_));
    if (rounds >= rounds_allowed) return false;
    if (!AnyRunning()) return true;
  }
}

}  // namespace qx::engine
