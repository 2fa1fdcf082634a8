// Native side of the periodic thread: a standard thread woken by a condition
// variable. Joining from a library destructor is safe here.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/database/periodic_thread.h"

namespace qx::engine {

struct PeriodicThread::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

PeriodicThread::PeriodicThread(uint32_t period_ms, std::function<void()> tick) : state_(new State) {
  State* state = state_.get();
  state->thread = std::thread([state, period_ms, tick = std::move(tick)] {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      if (state->wake.wait_for(lock, std::chrono::milliseconds(period_ms), [state] { return state->stop; })) {
        return;
      }
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

PeriodicThread::~PeriodicThread() { Stop(StopMode::kWait); }

// Natively no thread is ended behind our back (exit() runs the destructors
// while every thread still runs), so both modes wake the thread and join it.
void PeriodicThread::Stop(StopMode /*mode*/) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace qx::engine
