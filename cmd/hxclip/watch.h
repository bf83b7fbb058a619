#pragma once
// The clipboard watcher: a thread reads the sequence number on a 200 ms tick,
// waits for a change to settle and for the owner to answer, then records the
// content (files, PNG, bitmap on a later retry, text) in the store. Between
// changes it sleeps until the system reports the next one. The timing is a
// plain state machine so that tests drive it with their own clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store.h"

namespace hx::clip {

using Clock = std::chrono::steady_clock;

inline constexpr auto kTick = std::chrono::milliseconds(200);
inline constexpr auto kSettle = std::chrono::milliseconds(500);
inline constexpr auto kImageRetry = std::chrono::milliseconds(2500);

// What one tick decides.
enum class TickAction { None, Capture, Retry };

struct WatchState {
  uint32_t lastSeq = 0;
  bool pending = false;
  Clock::time_point changedAt{};
  std::optional<Clock::time_point> imgRetryAt;

  // seq: the sequence number read on this tick; ownerOK is asked only when
  // the pending content is otherwise due.
  TickAction tick(uint32_t seq, Clock::time_point now, const std::function<bool()>& ownerOK);
  // After a capture of a pending change: the program's own rewrite (when
  // there was one) is taken as seen.
  void captured(bool rewrote, uint32_t seqNow);
};

// Everything the watcher reaches: the store, the log and the window to tell.
struct Watcher {
  Store* st = nullptr;
  std::atomic<void*>* notifyWindow = nullptr;  // HWND, 0 until the window exists
  WatchState state;

  // Captures the clipboard once; true only when it wrote the clipboard itself.
  bool capture(bool allowDIB);
  // Stores the PNG bytes as a new image entry, logs and notifies.
  void saveImage(const std::string& png);
  // One tick at time now.
  void step(Clock::time_point now);
  // The thread's body; never returns. Ticks only while a change was reported
  // or a capture or retry is pending; every tick when no change listener can
  // be registered.
  [[noreturn]] void watchLoop();

 private:
  void notify();
};

}  // namespace hx::clip
