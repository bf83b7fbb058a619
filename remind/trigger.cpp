/*
 * Decides which reminders are due and hands them as alerts to a bounded queue. The worker asks
 * NextDue for a moment and then runs ScanOnce, which calls Fire for each due reminder; Fire
 * records the firing in the store before it queues the alert. NextDue and ScanOnce test the same
 * conditions in the same order and must change together: a reminder that one calls due and the
 * other skips would cause passes that fire nothing.
 */
#include "remind/trigger.h"

#include <cstdio>

#include "frame/log.h"
#include "frame/text.h"

namespace hx::remind {
namespace {

// A snooze length below one minute, such as an unset 0, becomes 10 minutes.
int64_t SnoozeOf(const Reminder& r) { return r.SnoozeMin < 1 ? 10 : r.SnoozeMin; }

std::optional<TimePoint> LocalInstant(const Clock& clock, std::string_view dateHM) {
  Civil c;
  if (!ParseDateHM(dateHM, &c)) return std::nullopt;
  return clock.fromLocal(c);
}

}  // namespace

void AlertQueue::SetWake(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  wake_ = std::move(wake);
}

void AlertQueue::Enqueue(AlertItem item) {
  std::function<void()> wake;
  {
    std::lock_guard lk(mu_);
    if (q_.size() >= kCapacity) q_.pop_front();
    q_.push_back(std::move(item));
    wake = wake_;
  }
  // Called from a copy after the lock is released, so the callback may use the queue itself
  // without deadlock.
  if (wake) wake();
}

void AlertQueue::Enqueue(std::string kind, int64_t id, std::string title, std::string detail, std::string when,
                         int64_t snoozeMin) {
  Enqueue(AlertItem{std::move(kind), id, std::move(title), std::move(detail), std::move(when), snoozeMin});
}

std::optional<AlertItem> AlertQueue::TryTake() {
  std::lock_guard lk(mu_);
  if (q_.empty()) return std::nullopt;
  AlertItem it = std::move(q_.front());
  q_.pop_front();
  return it;
}

size_t AlertQueue::Size() const {
  std::lock_guard lk(mu_);
  return q_.size();
}

// At most one alert leaves the queue per call, and none while a popup is visible, so the caller
// has to pump again after the popup closes.
void PumpAlerts(AlertQueue& q, const std::function<bool()>& popupVisible,
                const std::function<void(const AlertItem&)>& show) {
  if (popupVisible && popupVisible()) return;
  if (auto it = q.TryTake()) show(*it);
}

// A one-off ignores `now`. Of the other rules only weekly and monthly are tested against today's
// date; whatever else Repeat holds counts as daily.
std::optional<TimePoint> occurrenceTime(const Clock& clock, TimePoint now, const Reminder& r) {
  if (r.Repeat == "none") {
    if (r.Datetime.empty()) return std::nullopt;
    return LocalInstant(clock, r.Datetime);
  }
  Civil today = clock.toLocal(now);
  if (r.Repeat == "weekly" && today.wday != r.Weekday) return std::nullopt;
  if (r.Repeat == "monthly") {
    if (r.MonthDay < 1) return std::nullopt;
    // A day the month lacks moves to its last day: MonthDay 31 in April gives min(31, 30) = 30.
    int64_t day = std::min<int64_t>(r.MonthDay, DaysInMonth(today.year, today.month));
    if (today.day != day) return std::nullopt;
  }
  int h = 0, m = 0;
  if (!ParseHM(r.Time, &h, &m)) return std::nullopt;
  Civil at = today;
  at.hour = h;
  at.minute = m;
  at.second = 0;
  return clock.fromLocal(at);
}

// A one-off has fired once LastFired holds anything. Otherwise the last firing must lie at or
// after the start of the lead: for 09:00 with 10 minutes of lead, a firing today at 08:50 counts
// and yesterday's does not. A LastFired that cannot be parsed counts as not fired.
bool firedForOccurrence(const Clock& clock, TimePoint occurrence, const Reminder& r) {
  if (r.Repeat == "none") return !r.LastFired.empty();
  if (r.LastFired.empty()) return false;
  auto last = LocalInstant(clock, r.LastFired);
  if (!last) return false;
  return *last >= occurrence - std::chrono::minutes(r.LeadMin);
}

Trigger::Trigger(Store& store, AlertQueue& queue, std::string logPath)
    : store_(store), queue_(queue), logPath_(std::move(logPath)) {}

Trigger::~Trigger() { Stop(); }

void Trigger::ScanOnce() {
  const Clock& clock = store_.clock();
  const TimePoint now = clock.now();
  const std::string today = FmtDate(clock.toLocal(now));
  for (const Reminder& r : store_.List()) {
    if (!r.Enabled) continue;
    if (r.MutedToday == today) continue;
    // A readable snooze decides alone: nothing fires before its end, and from then on the reminder
    // fires without a look at its occurrence. Text that does not parse falls through to the
    // occurrence.
    if (!r.SnoozedUntil.empty()) {
      if (auto until = LocalInstant(clock, r.SnoozedUntil)) {
        if (now < *until) continue;
        Fire(now, r);
        continue;
      }
    }
    auto occ = occurrenceTime(clock, now, r);
    if (!occ) continue;
    if (now < *occ - std::chrono::minutes(r.LeadMin)) continue;
    // A recurring reminder has a window: 09:00 with 10 minutes of lead may fire from 08:50:00
    // until just before 09:01:00. A one-off has no upper end, so it still fires when its moment
    // passed while the program was not running.
    if (r.Repeat != "none" && now >= *occ + std::chrono::minutes(1)) continue;
    if (firedForOccurrence(clock, *occ, r)) continue;
    Fire(now, r);
  }
}

void Trigger::Fire(TimePoint now, const Reminder& r) {
  // Recorded before queueing: an alert queued without its record would leave the reminder due, and
  // a later pass would show it again.
  if (std::string err = store_.MarkFired(r.ID, now); !err.empty()) {
    logInfo("触发登记失败 id=%d: %v", r.ID, err);
    return;
  }
  Civil at = store_.clock().toLocal(now);
  appendLog(Format("%s 触发提醒 id=%d 标题=%q 重复=%s", FmtDateHMS(at), r.ID, r.Title, r.Repeat) + "\r\n");
  queue_.Enqueue("reminder", r.ID, r.Title, r.Note, FmtHM(at), SnoozeOf(r));
}

void Trigger::Test(const Reminder& r) {
  queue_.Enqueue("test", r.ID, r.Title, r.Note, FmtHM(store_.clock().localNow()), SnoozeOf(r));
}

void Trigger::appendLog(const std::string& line) {
  if (logPath_.empty()) return;
  // Binary append keeps the \r\n as written. A file that cannot be opened loses the line but does
  // not hold up the alert.
  FILE* f = _wfopen(Widen(logPath_).c_str(), L"ab");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

std::optional<TimePoint> Trigger::NextDue(TimePoint now) {
  const Clock& clock = store_.clock();
  const Civil local = clock.toLocal(now);
  const std::string today = FmtDate(local);
  std::optional<TimePoint> best;
  auto take = [&](TimePoint t) {
    if (!best || t < *best) best = t;
  };
  bool any = false;
  for (const Reminder& r : store_.List()) {
    if (!r.Enabled) continue;
    // Set before the mute test, so a muted reminder still gets a pass at midnight, when its mute
    // date stops matching.
    any = true;
    if (r.MutedToday == today) continue;
    if (!r.SnoozedUntil.empty()) {
      if (auto until = LocalInstant(clock, r.SnoozedUntil)) {
        take(now < *until ? *until : now);
        continue;
      }
    }
    auto occ = occurrenceTime(clock, now, r);
    if (!occ) continue;
    TimePoint start = *occ - std::chrono::minutes(r.LeadMin);
    if (now < start) {
      take(start);
      continue;
    }
    if (r.Repeat != "none" && now >= *occ + std::chrono::minutes(1)) continue;
    if (firedForOccurrence(clock, *occ, r)) continue;
    take(now);
  }
  if (any) {
    // Tomorrow's first moment, found the way the calendar finds it.
    Civil next = CivilFromDays(DaysFromCivil(local.year, local.month, local.day) + 1);
    take(clock.fromLocal(next));
  }
  return best;
}

void Trigger::Start(Duration first, Duration retry) {
  const TimePoint earliest = store_.clock().now() + std::chrono::duration_cast<TimePoint::duration>(first);
  const auto gap = std::chrono::duration_cast<TimePoint::duration>(retry);
  loop_.Start(
      store_.clock(),
      [this, earliest, gap]() -> std::optional<TimePoint> {
        auto due = NextDue(store_.clock().now());
        if (!due) return std::nullopt;
        std::lock_guard lk(passMu_);
        // Still due after a pass: its firing could not be recorded; it is
        // tried again at the old pace rather than at once.
        if (lastPass_ && *due <= *lastPass_) return *lastPass_ + gap;
        return std::max(*due, earliest);
      },
      [this] {
        {
          std::lock_guard lk(passMu_);
          lastPass_ = store_.clock().now();
        }
        ScanOnce();
      });
}

void Trigger::Kick() { loop_.Kick(); }

void Trigger::Stop() { loop_.Stop(); }

}  // namespace hx::remind
