/*
 * Runs one thread that alternates between asking for the next moment and waiting on two handles,
 * an auto-reset event for kicks and a timer for the moment. Either one wakes the loop, which then
 * asks afresh. Stop raises its flag before kicking, so the woken thread sees it, and closes the
 * handles only after the join; it must not be called from the worker's own callbacks.
 */
#include "remind/waker.h"

namespace hx::remind {

void Waker::Start(Clock clock, std::function<std::optional<TimePoint>()> next, std::function<void()> fn) {
  if (thread_.joinable()) return;
  if (!kick_) kick_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!timer_) timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  stop_ = false;
  thread_ = std::thread([this, clock = std::move(clock), next = std::move(next), fn = std::move(fn)] {
    while (!stop_) {
      std::optional<TimePoint> at = next();
      if (stop_) return;
      HANDLE waits[2] = {kick_, timer_};
      DWORD n = 1;
      if (at) {
        auto left = *at - clock.now();
        if (left <= TimePoint::duration::zero()) {
          fn();
          continue;
        }
        // The same distance on the machine's own wall clock (the given clock
        // is the machine's outside tests), as an absolute due time: 100 ns
        // units since 1601.
        auto due = std::chrono::system_clock::now() + left;
        int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count() / 100 +
                        116444736000000000LL;
        LARGE_INTEGER li;
        li.QuadPart = ticks;
        if (timer_ && SetWaitableTimer(timer_, &li, 0, nullptr, nullptr, FALSE)) n = 2;
      }
      // If a moment is known but the timer could not be set, the wait is cut to one second, after
      // which the moment is checked again.
      DWORD r = WaitForMultipleObjects(n, waits, FALSE, n == 2 || at == std::nullopt ? INFINITE : 1000);
      if (n == 2) CancelWaitableTimer(timer_);
      if (stop_) return;
      if (r == WAIT_OBJECT_0 + 1) fn();
      if (r == WAIT_FAILED) Sleep(1000);  // never spin on a broken handle
    }
  });
}

void Waker::Kick() {
  if (kick_) SetEvent(kick_);
}

void Waker::Stop() {
  stop_ = true;
  Kick();
  if (thread_.joinable()) thread_.join();
  if (kick_) CloseHandle(kick_), kick_ = nullptr;
  if (timer_) CloseHandle(timer_), timer_ = nullptr;
}

}  // namespace hx::remind
