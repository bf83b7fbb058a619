/*
 * Runs a function repeatedly on its own thread, sleeping on a condition variable so that a stop
 * cuts the pause short.
 */
#include "remind/periodic.h"

namespace hx::remind {

void Periodic::Start(Duration first, Duration every, std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, first, every, fn = std::move(fn)] {
    std::unique_lock lk(mu_);
    if (cv_.wait_for(lk, first, [this] { return stop_; })) return;
    for (;;) {
      lk.unlock();
      fn();
      lk.lock();
      if (cv_.wait_for(lk, every, [this] { return stop_; })) return;
    }
  });
}

void Periodic::Stop() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    // Moved out under the lock but joined outside it, because the worker needs mu_ to see stop_
    // and return.
    t = std::move(thread_);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace hx::remind
