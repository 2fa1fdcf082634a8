// A manual-reset event: once set it stays set, releasing every waiter, until
// it is reset. Portable (standard library only); the fast path of Wait() on a
// set event is one atomic load, so probes that pass it on every lookup pay
// almost nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qx {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set) : set_(initially_set) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_.store(true, std::memory_order_release);
    changed_.notify_all();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_.store(false, std::memory_order_release);
  }

  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  // Returns once the event is set (at once when it already is). The wait
  // looks at the flag again every few milliseconds as well: the condition
  // variables of some thread libraries (the MinGW one under wine among them)
  // can miss a wake-up, which must cost a moment, not a hang.
  void Wait() const {
    if (IsSet()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!set_.load(std::memory_order_acquire)) changed_.wait_for(lock, kRecheck);
  }

 private:
  static constexpr std::chrono::milliseconds kRecheck{20};
  std::atomic<bool> set_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace qx
