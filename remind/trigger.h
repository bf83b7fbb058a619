#pragma once
// The trigger pass over the reminders and the bounded alert queue that carries
// alerts from any thread to the UI thread. The window side (posting the wake
// message, showing the popup) is reached through callbacks set by the program.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "remind/clock.h"
#include "remind/waker.h"
#include "remind/store.h"

namespace hx::remind {

struct AlertItem {
  std::string kind;  // "reminder", "test", "pomodoro", "weather"
  int64_t id = 0;
  std::string title, detail;
  std::string when;  // "HH:MM" or ""
  int64_t snoozeMin = 0;
  bool operator==(const AlertItem&) const = default;
};

class AlertQueue {
 public:
  static constexpr size_t kCapacity = 64;

  // Called after every item is queued, outside the queue's lock (the hub posts
  // its wake message to the main panel here).
  void SetWake(std::function<void()> wake);
  // Queues without waiting; a full queue drops its oldest item first.
  void Enqueue(AlertItem item);
  void Enqueue(std::string kind, int64_t id, std::string title, std::string detail, std::string when,
               int64_t snoozeMin);
  // Takes the oldest item without waiting (UI thread).
  std::optional<AlertItem> TryTake();
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::deque<AlertItem> q_;
  std::function<void()> wake_;
};

// UI thread: when no popup is showing, shows the next queued alert.
void PumpAlerts(AlertQueue& q, const std::function<bool()>& popupVisible,
                const std::function<void(const AlertItem&)>& show);

// The occurrence of the reminder that belongs to the local date of `now`
// (or its one-off moment).
std::optional<TimePoint> occurrenceTime(const Clock& clock, TimePoint now, const Reminder& r);
bool firedForOccurrence(const Clock& clock, TimePoint occurrence, const Reminder& r);

class Trigger {
 public:
  // logPath: the "remind.log" file of firings ("" for none).
  Trigger(Store& store, AlertQueue& queue, std::string logPath);
  ~Trigger();

  // One pass over all reminders with one moment.
  void ScanOnce();
  void Fire(TimePoint now, const Reminder& r);
  // Queues a "test" alert for the reminder; changes nothing.
  void Test(const Reminder& r);

  // The first moment from `now` on at which a pass would fire something:
  // `now` itself when something is due, a snooze's end, the start of an
  // occurrence (its lead included), or the next local midnight while any
  // reminder is enabled (the day's occurrences change then); nothing when no
  // reminder is enabled.
  std::optional<TimePoint> NextDue(TimePoint now);

  // The background worker: its first pass no earlier than `first` after the
  // start, then a pass whenever NextDue comes, and never two passes less
  // than `retry` apart (a firing that could not be recorded stays due). It
  // sleeps in between; Kick after the reminders changed.
  void Start(Duration first = std::chrono::seconds(3), Duration retry = std::chrono::seconds(15));
  void Kick();
  void Stop();

 private:
  void appendLog(const std::string& line);

  Store& store_;
  AlertQueue& queue_;
  std::string logPath_;
  std::mutex passMu_;
  std::optional<TimePoint> lastPass_;
  Waker loop_;  // last: stopped before the rest goes
};

}  // namespace hx::remind
