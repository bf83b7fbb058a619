#pragma once
// A background worker that sleeps until the moment it is given, runs one
// function, and asks for the next moment; with no moment it sleeps until it
// is kicked. The moment is a wall-clock time of the given clock and is waited
// for with an absolute system timer, so a clock set forward, or a machine
// that slept past it, runs the function as soon as it wakes, not a whole
// wait later.
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "remind/clock.h"

namespace hx::remind {

class Waker {
 public:
  // The kick exists from the start, so a change made before the worker runs
  // (a channel answers while the program is still starting) is safe to kick.
  Waker() : kick_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  ~Waker() { Stop(); }

  // next: the moment of the next run by `clock` (a moment not in the future
  // runs at once), or nothing for "until kicked". Starts once; a second call
  // while running does nothing.
  void Start(Clock clock, std::function<std::optional<TimePoint>()> next, std::function<void()> fn);
  // Any thread: ask `next` again now (after a change of what it reads).
  void Kick();
  // Waits for a running call of the function to end.
  void Stop();

 private:
  HANDLE kick_ = nullptr, timer_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hx::remind
