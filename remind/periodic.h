#pragma once
// A background worker that runs one function after a first delay and then
// again after each pause, until stopped; stopping wakes it at once.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "remind/clock.h"

namespace hx::remind {

class Periodic {
 public:
  ~Periodic() { Stop(); }
  // Starts once; a second call while running does nothing.
  void Start(Duration first, Duration every, std::function<void()> fn);
  // Waits for a running call of the function to end.
  void Stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hx::remind
