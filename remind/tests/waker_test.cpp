/*
 * Drives a real worker thread against the system clock and counts its callbacks in atomics,
 * polling for the expected count instead of trusting one sleep. The cases cover no moment at all,
 * a moment 250 ms ahead and one already past. Counters are declared before the worker, so its
 * destructor joins the thread while they still exist.
 */
#include "remind/waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace hx::remind {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

template <typename P>
bool waitUntil(P pred, std::chrono::milliseconds limit = 3000ms) {
  auto end = Steady::now() + limit;
  while (!pred()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(RemindWaker, WithoutAMomentItSleepsUntilKicked) {
  std::atomic<int> asked{0}, ran{0};
  Waker w;
  w.Start(
      SystemClock(),
      [&]() -> std::optional<TimePoint> {
        ++asked;
        return std::nullopt;
      },
      [&] { ++ran; });
  ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(asked, 1);  // no polling while nothing is due
  w.Kick();
  EXPECT_TRUE(waitUntil([&] { return asked == 2; }));
  EXPECT_EQ(ran, 0);
}

TEST(RemindWaker, RunsAtTheMomentNotBefore) {
  std::atomic<int> ran{0};
  // Not atomic: the worker writes it before raising ran, and the test reads it only after seeing
  // ran == 1 and joining the worker.
  Steady::time_point ranAt{};
  auto start = Steady::now();
  TimePoint at = std::chrono::system_clock::now() + 250ms;
  Waker w;
  w.Start(
      SystemClock(), [&]() -> std::optional<TimePoint> { return ran ? std::nullopt : std::optional(at); },
      [&] {
        ranAt = Steady::now();
        ++ran;
      });
  ASSERT_TRUE(waitUntil([&] { return ran == 1; }));
  w.Stop();
  EXPECT_EQ(ran, 1);
  EXPECT_GE(ranAt - start, 230ms);
  EXPECT_LT(ranAt - start, 2000ms);
}

TEST(RemindWaker, AMomentAlreadyPastRunsAtOnceAndStopWakesASleeper) {
  std::atomic<int> ran{0};
  TimePoint past = std::chrono::system_clock::now() - 1h, later = std::chrono::system_clock::now() + 1h;
  Waker w;
  // After the first run the moment lies an hour ahead, so Stop has to cut a long sleep short.
  w.Start(
      SystemClock(), [&]() -> std::optional<TimePoint> { return ran.load() ? later : past; }, [&] { ++ran; });
  ASSERT_TRUE(waitUntil([&] { return ran == 1; }, 1000ms));
  auto t0 = Steady::now();
  w.Stop();
  EXPECT_LT(Steady::now() - t0, 1000ms);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace hx::remind
