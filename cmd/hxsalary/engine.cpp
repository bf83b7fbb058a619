/*
 * Counts the day's time by status, works out the pay from it and keeps both settings and counters
 * in salary.json. Time enters through catchUp, which runs the one-second ticks that are due; a
 * tick first settles lunch, then credits the time since day_.Since to a counter. cfg_ and day_ are
 * shared under mu_: a change encodes the state with stage under that lock, and flush and changed
 * follow once it is released. The ticker thread sleeps until the next tick that matters, with its
 * flags under stopMu_. init takes no lock, so it has to finish before startTicking or other
 * threads use the engine.
 */
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::salary {

namespace {

constexpr double kHourMs = 3600000;
constexpr int64_t kMaxCatchUpTicks = 120;

struct StatusInfo {
  const char* name;
  const char* label;
  bool paid;
};
constexpr StatusInfo kStatuses[] = {
    {"work", "工作中", true},    {"slack", "摸鱼中", true},      {"study", "学习中", true},
    {"rest", "下班休息", false}, {"studyrest", "休息中", false}, {"lunch", "午休中", false},
};

// Returns a pointer into the constant table, or nullptr for a name not in it, the empty one
// included.
const StatusInfo* findStatus(std::string_view s) {
  for (const auto& st : kStatuses)
    if (s == st.name) return &st;
  return nullptr;
}

// A decimal integer with an optional sign and nothing around it.
bool atoi(std::string_view s, int* out) {
  int64_t v = 0;
  if (!ParseDecimal(s, &v) || v > 1000000 || v < -1000000) return false;  // far beyond any valid hour or minute
  *out = int(v);
  return true;
}

// Splits at the first ":" into exactly two parts, each trimmed or not.
bool splitHM(std::string_view s, bool trimParts, int* h, int* m) {
  // A second ":" stays in the minute part, which then fails to parse, so "12:30:00" is refused.
  s = TrimSpace(s);
  size_t c = s.find(':');
  if (c == std::string_view::npos) return false;
  std::string_view a = s.substr(0, c), b = s.substr(c + 1);
  if (trimParts) {
    a = TrimSpace(a);
    b = TrimSpace(b);
  }
  if (!atoi(a, h) || !atoi(b, m)) return false;
  // Hour 24 is let through so that "24:00" can be written; it makes minute 1440, which
  // wakeAtLocked folds back to 0.
  return *h >= 0 && *h <= 24 && *m >= 0 && *m <= 59;
}

// "lunch" fits both modes, and so does an unknown name, so lunchSync checks for those two itself.
bool fitsMode(std::string_view status, std::string_view mode) {
  if (mode == "study") return status != "work" && status != "slack" && status != "rest";
  return status != "study" && status != "studyrest";
}

}  // namespace

Clock systemClock() {
  Clock c;
  c.nowMs = [] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  c.local = [](int64_t ms) {
    __time64_t secs = ms / 1000;
    struct tm tmv {};
    LocalTime lt;
    // A failed conversion returns the default LocalTime instead of an error.
    if (_localtime64_s(&tmv, &secs) != 0) return lt;
    lt.year = tmv.tm_year + 1900;
    lt.month = tmv.tm_mon + 1;
    lt.day = tmv.tm_mday;
    lt.hour = tmv.tm_hour;
    lt.minute = tmv.tm_min;
    return lt;
  };
  return c;
}

std::string statusLabel(std::string_view status) {
  const StatusInfo* s = findStatus(status);
  return s ? s->label : "未开始";
}

bool isPaid(std::string_view status) {
  const StatusInfo* s = findStatus(status);
  return s && s->paid;
}

std::string restStatus(std::string_view mode) { return mode == "study" ? "studyrest" : "rest"; }

bool isKnownStatus(std::string_view status) { return findStatus(status) != nullptr; }

// Minutes since midnight, "12:30" giving 750, or -1 for text that is no time.
int lunchMinute(std::string_view hm) {
  int h = 0, m = 0;
  if (!splitHM(hm, false, &h, &m)) return -1;
  return h * 60 + m;
}

// The start belongs to the window and the end does not. A start after the end wraps past midnight:
// with 23:00 to 01:00, minutes 1400 and 30 are inside and 60 is outside. Equal or unreadable times
// mean no window.
bool inLunchWindow(std::string_view start, std::string_view end, int m) {
  int s = lunchMinute(start), e = lunchMinute(end);
  if (s < 0 || e < 0 || s == e) return false;
  if (s < e) return s <= m && m < e;
  return m >= s || m < e;
}

// Rewrites a readable time with two digits each, "9:5" becoming "09:05"; anything else becomes
// def.
std::string normHM(std::string_view s, std::string_view def) {
  int h = 0, m = 0;
  if (!splitHM(s, true, &h, &m)) return std::string(def);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
  return buf;
}

// These keys serve both the channel's reply and the saved file, and decodeConfig reads the same
// ones; renaming a key in one place alone loses the saved setting.
json::Value configJSON(const SalaryConfig& c) {
  json::Value v = json::Value::object();
  v["mode"] = c.Mode;
  v["daily_hours"] = c.DailyHours;
  v["overtime_hours"] = c.OvertimeH;
  v["monthly_pay"] = c.MonthlyPay;
  v["month_days"] = c.MonthDays;
  v["has_ot_pay"] = c.HasOTPay;
  v["ot_pay"] = c.OTPay;
  v["lunch_on"] = c.LunchOn;
  v["lunch_start"] = c.LunchStart;
  v["lunch_end"] = c.LunchEnd;
  return v;
}

namespace {

json::Value dayJSON(const SalaryDay& d) {
  json::Value v = json::Value::object();
  v["date"] = d.Date;
  v["status"] = d.Status;
  v["since"] = d.Since;
  v["base_ms"] = d.BaseMs;
  v["ot_ms"] = d.OTMs;
  v["free_ms"] = d.FreeMs;
  v["rest_ms"] = d.RestMs;
  v["lunch_skip"] = d.LunchSkip;
  v["prev_status"] = d.PrevStatus;
  return v;
}

bool decodeConfig(const json::Value& v, SalaryConfig* c) {
  if (!v.is_object() && !v.is_null()) return false;
  return json::Get(v, "mode", c->Mode) && json::Get(v, "daily_hours", c->DailyHours) &&
         json::Get(v, "overtime_hours", c->OvertimeH) && json::Get(v, "monthly_pay", c->MonthlyPay) &&
         json::Get(v, "month_days", c->MonthDays) && json::Get(v, "has_ot_pay", c->HasOTPay) &&
         json::Get(v, "ot_pay", c->OTPay) && json::Get(v, "lunch_on", c->LunchOn) &&
         json::Get(v, "lunch_start", c->LunchStart) && json::Get(v, "lunch_end", c->LunchEnd);
}

bool decodeDay(const json::Value& v, SalaryDay* d) {
  if (!v.is_object() && !v.is_null()) return false;
  return json::Get(v, "date", d->Date) && json::Get(v, "status", d->Status) && json::Get(v, "since", d->Since) &&
         json::Get(v, "base_ms", d->BaseMs) && json::Get(v, "ot_ms", d->OTMs) && json::Get(v, "free_ms", d->FreeMs) &&
         json::Get(v, "rest_ms", d->RestMs) && json::Get(v, "lunch_skip", d->LunchSkip) &&
         json::Get(v, "prev_status", d->PrevStatus);
}

}  // namespace

json::Value todayJSON(const SalaryToday& t) {
  json::Value v = json::Value::object();
  v["date"] = t.Date;
  v["mode"] = t.Mode;
  v["status"] = t.Status;
  v["status_label"] = t.StatusLabel;
  v["earned"] = t.Earned;
  v["per_sec"] = t.PerSec;
  v["rate"] = t.Rate;
  v["ot_rate"] = t.OTRate;
  v["base_min"] = t.BaseMin;
  v["ot_min"] = t.OTMin;
  v["free_min"] = t.FreeMin;
  v["rest_min"] = t.RestMin;
  v["expected"] = t.Expected;
  v["studied_min"] = t.StudiedMin;
  v["slack"] = t.Slack;
  v["lunch"] = t.Lunch;
  return v;
}

// Fails when a number is infinite or NaN, which JSON cannot hold. err may be null.
bool encodeState(const SalaryConfig& c, const SalaryDay& d, std::string* out, std::string* err) {
  json::Value doc = json::Value::object();
  doc["config"] = configJSON(c);
  doc["day"] = dayJSON(d);
  if (json::TryWrite(doc, out, {.indent = 2, .escapeHTML = true})) return true;
  if (err) *err = "json: unsupported value: a number that is not finite";
  return false;
}

// A document that is null, or lacks a part, succeeds and leaves the matching output as the caller
// filled it. On failure c may already hold the decoded config, so pass scratch objects, as init
// does.
bool decodeState(std::string_view text, SalaryConfig* c, SalaryDay* d) {
  auto doc = json::ParseFirst(text);
  if (!doc) return false;
  if (doc->is_null()) return true;
  if (!doc->is_object()) return false;
  if (const json::Value* v = json::Member(*doc, "config"); v && !decodeConfig(*v, c)) return false;
  if (const json::Value* v = json::Member(*doc, "day"); v && !decodeDay(*v, d)) return false;
  return true;
}

Engine::Engine(Clock clock) : clock_(std::move(clock)) {
  if (!clock_.nowMs || !clock_.local) {
    Clock sys = systemClock();
    if (!clock_.nowMs) clock_.nowMs = sys.nowMs;
    if (!clock_.local) clock_.local = sys.local;
  }
  // path_ is still empty here, so nothing is written to disk until init has set it.
  day_ = newDay(clock_.nowMs());
}

Engine::~Engine() {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    // Set under stopMu_ so the ticker cannot miss it between testing its flags and going to sleep.
    // The join then keeps the thread from outliving the members it uses.
    stop_ = true;
  }
  stopCv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

std::string Engine::dateOf(int64_t t) const {
  LocalTime lt = clock_.local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", lt.year, lt.month, lt.day);
  return buf;
}

std::string Engine::today() { return dateOf(clock_.nowMs()); }

// Takes the resting status from cfg_.Mode, so cfg_ has to be settled before this is called.
SalaryDay Engine::newDay(int64_t t) const {
  SalaryDay d;
  d.Date = dateOf(t);
  d.Status = restStatus(cfg_.Mode);
  d.Since = t;
  return d;
}

void Engine::init(const std::string& dataDir) {
  std::string dir = dataDir.empty() ? "." : dataDir;
  char last = dir.back();
  path_ = dir + (last == '\\' || last == '/' ? "" : "\\") + "salary.json";
  cfg_ = SalaryConfig{};
  day_ = newDay(clock_.nowMs());

  std::string text;
  bool notFound = false;
  if (ReadFileBytes(path_, &text, nullptr, &notFound)) {
    SalaryConfig fc{};
    // Starts from zeros rather than the usual defaults, so a field absent from the file reads as
    // 0, false or empty.
    fc = SalaryConfig{.Mode = "",
                      .DailyHours = 0,
                      .OvertimeH = 0,
                      .MonthlyPay = 0,
                      .MonthDays = 0,
                      .HasOTPay = false,
                      .OTPay = 0,
                      .LunchOn = false,
                      .LunchStart = "",
                      .LunchEnd = ""};
    SalaryDay fd{};
    if (decodeState(text, &fc, &fd)) {
      // A file without a valid mode has its whole configuration dropped, and the defaults set
      // above stay.
      if (fc.Mode == "work" || fc.Mode == "study") cfg_ = fc;
      std::string today = dateOf(clock_.nowMs());
      // Counters are taken over only from a file of the same date; an older day is replaced by a
      // fresh one.
      if (fd.Date == today) {
        day_ = fd;
        if (!isKnownStatus(day_.Status)) day_.Status = restStatus(cfg_.Mode);
      } else {
        day_ = newDay(clock_.nowMs());
      }
    } else if (!KeepBadCopy(path_)) {
      // The file stays as it is; counting goes on in memory only.
      saveBlocked_ = true;
    }
  } else if (!notFound && !KeepBadCopy(path_)) {
    // The file exists but could be neither read nor copied aside, so saving stops rather than
    // overwrite it. A missing file is simply a first run and leaves saving on.
    saveBlocked_ = true;
  }
  // Moves the starting point to now, so the time the program was not running is not credited to
  // the restored status.
  day_.Since = clock_.nowMs();
  flush(stage());
}

void Engine::beginTicks() {
  std::lock_guard<std::mutex> lk(mu_);
  // A nextTick_ of 0 means ticking has not begun, and catchUpLocked then does nothing.
  nextTick_ = clock_.nowMs() + 1000;
}

void Engine::startTicking() {
  if (ticker_.joinable()) return;
  beginTicks();
  ticker_ = std::thread([this] {
    for (;;) {
      bool live;
      {
        std::lock_guard<std::mutex> sl(stopMu_);
        // stopMu_ and mu_ are taken one after the other, never nested, so their order cannot cause
        // a deadlock.
        live = live_;
      }
      int64_t wait;
      {
        std::lock_guard<std::mutex> lk(mu_);
        wait = wakeAtLocked(live) - clock_.nowMs();
      }
      {
        // Bounded, so a wall clock set back is noticed within seconds.
        std::unique_lock<std::mutex> lk(stopMu_);
        // An overdue tick gives a wait of 0. The longest planned sleep is about 10 s, nine ticks
        // after the next one, which stays below the limit. A replan asked for since live was read
        // is still set here and ends the wait at once.
        stopCv_.wait_for(lk, std::chrono::milliseconds(std::clamp<int64_t>(wait, 0, 11000)),
                         [this] { return stop_ || replan_; });
        if (stop_) return;
        // Cleared under the same lock as the wait, so a later request is kept for the next round.
        replan_ = false;
      }
      // After an early wake no tick may be due yet; catchUp then does nothing and the loop plans
      // again.
      catchUp(clock_.nowMs());
    }
  });
}

void Engine::replan() {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    replan_ = true;
  }
  stopCv_.notify_all();
}

void Engine::setLive(bool on) {
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    // An unchanged value returns early and does not wake the ticker.
    if (live_ == on) return;
    live_ = on;
    replan_ = true;
  }
  stopCv_.notify_all();
}

// Gives the time of the next tick worth waking for; the ticks passed over are made up by catchUp.
// With ticks_ at 13 the next tick is the 14th, and the 20th, which saves, lies 6 s after it. Needs
// mu_ held.
int64_t Engine::wakeAtLocked(bool live) const {
  // Unwatched, nothing needs a tick before the save of every tenth one.
  int64_t at = nextTick_ + 1000 * (9 - ticks_ % 10);
  if (!live || nextTick_ == 0) return at;
  if (perSecLocked() > 0) return nextTick_;  // the figure moves every tick
  auto tickFor = [&](int64_t moment) {       // the first grid tick at or after
    if (moment <= nextTick_) return nextTick_;
    // Rounds up to the one-second grid: a moment 1500 ms after nextTick_ gives the tick 2000 ms
    // after it.
    return nextTick_ + (moment - nextTick_ + 999) / 1000 * 1000;
  };
  // A negative g means no shown counter is growing, so it sets no wake of its own.
  if (int64_t g = growthToShownChangeLocked(); g >= 0) at = std::min(at, tickFor(day_.Since + g));
  // Lunch comes and goes, and the day changes, at whole local minutes (every
  // zone's offset is whole minutes); a later one is planned by a later wake.
  int64_t minute = ((nextTick_ - 1000) / 60000 + 1) * 60000;
  LocalTime lt = clock_.local(minute);
  int m = lt.hour * 60 + lt.minute;
  // The remainder turns "24:00" into 0, because a local minute of the day is at most 1439. An
  // unreadable time stays -1 and matches nothing.
  bool lunchEdge = cfg_.LunchOn && !day_.LunchSkip &&
                   (m == lunchMinute(cfg_.LunchStart) % 1440 || m == lunchMinute(cfg_.LunchEnd) % 1440);
  if (m == 0 || lunchEdge) at = std::min(at, tickFor(minute));
  return at;
}

int64_t Engine::nextWake(bool live) {
  std::lock_guard<std::mutex> lk(mu_);
  return wakeAtLocked(live);
}

namespace {
// Growth before a counter of x ms, drawn rounded to whole minutes, shows
// another number: the next x + g that is 30 s past a whole minute.
int64_t toShownMinute(double x) {
  // The result is above 0 even on a boundary. From 45000 ms the next change is at 90000, so 45000
  // is returned; from 30000 it is 60000.
  double k = std::floor((x - 30000) / 60000) + 1;
  return int64_t(std::ceil(k * 60000 + 30000 - x));
}
}  // namespace

// Returns the milliseconds the current status must still run before a shown number changes, or -1
// for none. It has to follow the same order of counters as accrue, or the ticker wakes at the
// wrong moment.
int64_t Engine::growthToShownChangeLocked() const {
  const std::string& st = day_.Status;
  if (!isPaid(st)) return toShownMinute(day_.RestMs);
  if (cfg_.Mode == "study") return st == "study" ? toShownMinute(day_.BaseMs) : -1;
  // Work: the base fills, then paid overtime, then free time, which is drawn
  // only from its first whole minute on.
  double sum = day_.BaseMs + day_.OTMs;
  double baseRoom = cfg_.DailyHours > 0 ? cfg_.DailyHours * kHourMs - day_.BaseMs : 0;
  // The wake also comes when the base is full, since time then goes to another counter. With 10 s
  // of base left and 40 s to the next shown minute, the answer is 10 s.
  if (baseRoom > 0) return std::min(toShownMinute(sum), int64_t(std::ceil(baseRoom)));
  double otRoom = cfg_.HasOTPay && cfg_.OvertimeH > 0 ? cfg_.OvertimeH * kHourMs - day_.OTMs : 0;
  if (otRoom > 0) return std::min(toShownMinute(sum), int64_t(std::ceil(otRoom)));
  if (day_.FreeMs < 60000) return int64_t(std::ceil(60000 - day_.FreeMs));
  return toShownMinute(day_.FreeMs);
}

bool Engine::catchUpLocked(int64_t t, Pending* p) {
  if (nextTick_ == 0) return false;
  // The next tick is normally at most 1 s ahead. Without this, a clock set back an hour would stop
  // the counting for that hour.
  if (nextTick_ > t + 1000) nextTick_ = t;  // the wall clock went back
  if (nextTick_ > t) return false;
  // A longer gap (the machine slept, the clock went forward) is one tick at
  // its end, as a ticker that overslept would count it.
  if ((t - nextTick_) / 1000 >= kMaxCatchUpTicks) {
    // The whole gap is credited in one go, because tickLocked measures from day_.Since and not by
    // the second.
    tickLocked(t, p);
    nextTick_ = t + 1000;
    return true;
  }
  // Shorter gaps are replayed second by second, so lunch edges and midnight inside them fall on
  // the right tick. A later stage may replace *p, which loses nothing as it holds the full state.
  for (; nextTick_ <= t; nextTick_ += 1000) tickLocked(nextTick_, p);
  return true;
}

// Writing the file and calling the listener happen after mu_ is released, so a slow disk does not
// hold up other threads and the listener may call the engine.
bool Engine::catchUp(int64_t t) {
  Pending p;
  bool ticked;
  {
    std::lock_guard<std::mutex> lk(mu_);
    ticked = catchUpLocked(t, &p);
  }
  flush(std::move(p));
  if (ticked) changed();
  return ticked;
}

// Runs one tick at t whatever the grid says, and leaves nextTick_ where it was.
void Engine::tick(int64_t t) {
  Pending p;
  {
    std::lock_guard<std::mutex> lk(mu_);
    tickLocked(t, &p);
  }
  flush(std::move(p));
  changed();
}

void Engine::tickLocked(int64_t t, Pending* p) {
  if (dateOf(t) != day_.Date) {
    // The new day starts in the resting status with fresh counters, so work that goes on past
    // midnight has to be switched on again.
    day_ = newDay(t);
    *p = stage();
    return;
  }
  // Must come before d is taken: on a switch it books the paid time and moves Since to t, which
  // makes d 0 and keeps the same time from being counted twice.
  lunchSync(t);
  int64_t d = t - day_.Since;
  // After the clock went back d is negative; nothing is credited, and Since still moves to t.
  if (d > 0) {
    if (isPaid(day_.Status)) accrue(double(d));
    else day_.RestMs += double(d);
  }
  day_.Since = t;
  // Between saves *p is left as it was, and an untouched one has seq 0, which flush ignores.
  if (++ticks_ % 10 == 0) *p = stage();
}

bool Engine::lunchActive(int64_t t) const {
  if (!cfg_.LunchOn || day_.LunchSkip) return false;
  LocalTime lt = clock_.local(t);
  return inLunchWindow(cfg_.LunchStart, cfg_.LunchEnd, lt.hour * 60 + lt.minute);
}

void Engine::lunchSync(int64_t t) {
  bool active = lunchActive(t);
  if (active && day_.Status != "lunch") {
    // Paid time up to t is booked while the old status still stands, since accrue looks at the
    // status.
    if (isPaid(day_.Status) && t - day_.Since > 0) accrue(double(t - day_.Since));
    day_.PrevStatus = day_.Status.empty() ? restStatus(cfg_.Mode) : day_.Status;
    day_.Status = "lunch";
    day_.Since = t;
  } else if (!active && day_.Status == "lunch") {
    const std::string& p = day_.PrevStatus;
    // The mode may have changed during lunch. A remembered "work" in study mode does not fit, so
    // the clock resumes at "studyrest".
    if (isKnownStatus(p) && p != "lunch" && fitsMode(p, cfg_.Mode)) day_.Status = p;
    else day_.Status = restStatus(cfg_.Mode);
    day_.Since = t;
  }
}

// Fills the base first, then paid overtime, and the remainder becomes free time. With 10 s of base
// left and overtime on, 15 s splits into 10 s of base and 5 s of overtime. Study mode has only the
// base and no upper limit.
void Engine::accrue(double d) {
  if (d <= 0) return;
  if (cfg_.Mode == "study") {
    if (day_.Status == "study") day_.BaseMs += d;
    return;
  }
  if (cfg_.DailyHours > 0) {
    double room = cfg_.DailyHours * kHourMs - day_.BaseMs;
    if (room > 0) {
      double take = std::min(d, room);
      day_.BaseMs += take;
      d -= take;
    }
  }
  if (d > 0 && cfg_.HasOTPay && cfg_.OvertimeH > 0) {
    double room = cfg_.OvertimeH * kHourMs - day_.OTMs;
    if (room > 0) {
      double take = std::min(d, room);
      day_.OTMs += take;
      d -= take;
    }
  }
  if (d > 0) day_.FreeMs += d;
}

// Returns "" on success; an unknown status or "lunch" is refused before anything changes.
Error Engine::setClock(const std::string& status) {
  if (!isKnownStatus(status)) return "未知状态 " + Quote(status);
  if (status == "lunch") return "午休为自动状态，无需手动切换";
  // Called before the lock is taken, because catchUp locks mu_ itself and the mutex is not
  // recursive.
  catchUp(clock_.nowMs());
  Pending p;
  {
    std::lock_guard<std::mutex> lk(mu_);
    std::string st = status;
    // A status of the other mode is translated rather than refused, so "work" sent in study mode
    // starts "study".
    if (cfg_.Mode == "study") {
      if (st == "work" || st == "slack") st = "study";
      else if (st == "rest") st = "studyrest";
    } else {
      if (st == "study") st = "work";
      else if (st == "studyrest") st = "rest";
    }
    int64_t now = clock_.nowMs();
    // catchUp does nothing before ticking has begun, so the date is checked here as well.
    if (day_.Date != dateOf(now)) day_ = newDay(now);
    if (isPaid(day_.Status) && now - day_.Since > 0) accrue(double(now - day_.Since));
    // Has to be read before the status is overwritten. Without the flag the next tick inside the
    // window would switch straight back to lunch; it holds until a new day or a reset.
    if (day_.Status == "lunch" || lunchActive(now)) day_.LunchSkip = true;
    day_.Status = st;
    day_.Since = now;
    p = stage();
  }
  flush(std::move(p));
  replan();  // the pace may differ now
  changed();
  return "";
}

// Runs modify on the live settings with mu_ held, so modify must not call the engine. The time
// already passed is caught up first, under the old settings.
void Engine::updateConfig(const std::function<void(SalaryConfig&)>& modify) {
  catchUp(clock_.nowMs());
  Pending p;
  {
    std::lock_guard<std::mutex> lk(mu_);
    std::string oldMode = cfg_.Mode;
    modify(cfg_);
    for (double* v : {&cfg_.DailyHours, &cfg_.OvertimeH, &cfg_.MonthDays, &cfg_.MonthlyPay, &cfg_.OTPay})
      if (*v < 0) *v = 0;
    // Later code can rely on well-formed times, since whatever modify stored that is no time
    // becomes the default.
    cfg_.LunchStart = normHM(cfg_.LunchStart, "12:00");
    cfg_.LunchEnd = normHM(cfg_.LunchEnd, "13:00");
    std::string& st = day_.Status;
    // Moves the running status to its counterpart in the new mode. "lunch" stays as it is, and
    // lunchSync settles the remembered status when lunch ends.
    if (cfg_.Mode != oldMode) {
      if (cfg_.Mode == "study") {
        if (st == "rest") st = "studyrest";
        else if (st == "work" || st == "slack") st = "study";
      } else if (cfg_.Mode == "work") {
        if (st == "study") st = "work";
        else if (st == "studyrest") st = "rest";
      }
    }
    if (st == "rest" || st == "studyrest") st = restStatus(cfg_.Mode);
    p = stage();
  }
  flush(std::move(p));
  replan();  // the pace may differ now
  changed();
}

SalaryConfig Engine::cfgCopy() {
  std::lock_guard<std::mutex> lk(mu_);
  return cfg_;
}

SalaryDay Engine::dayCopy() {
  catchUp(clock_.nowMs());
  std::lock_guard<std::mutex> lk(mu_);
  return day_;
}

double Engine::perSecLocked() const {
  const SalaryConfig& c = cfg_;
  const SalaryDay& d = day_;
  if (c.Mode != "work" || !isPaid(d.Status)) return 0;
  // Without a number of days, 21.75 is used. A monthly pay of 17400 at 8 hours gives 17400 / 174 =
  // 100 an hour. snapshot repeats this sum, so change both together.
  double m = c.MonthDays > 0 ? c.MonthDays : 21.75;
  double div = m * c.DailyHours;
  // No pay or no daily hours gives a rate of 0 and avoids dividing by zero.
  double rate = (c.MonthlyPay <= 0 || div <= 0) ? 0 : c.MonthlyPay / div;
  double otRate = c.HasOTPay ? c.OTPay : 0;
  double r = (d.BaseMs > c.DailyHours * kHourMs && otRate > 0) ? otRate : rate;
  return r / 3600;
}

SalaryToday Engine::snapshot() {
  catchUp(clock_.nowMs());
  std::lock_guard<std::mutex> lk(mu_);
  const SalaryConfig& c = cfg_;
  const SalaryDay& d = day_;
  SalaryToday t;
  double m = c.MonthDays > 0 ? c.MonthDays : 21.75;
  double div = m * c.DailyHours;
  t.Rate = (c.MonthlyPay <= 0 || div <= 0) ? 0 : c.MonthlyPay / div;
  t.OTRate = c.HasOTPay ? c.OTPay : 0;
  t.BaseMin = d.BaseMs / 60000;
  t.OTMin = d.OTMs / 60000;
  t.FreeMin = d.FreeMs / 60000;
  t.RestMin = d.RestMs / 60000;
  t.StudiedMin = d.BaseMs / 60000;
  if (c.Mode == "study") {
    // In study mode Expected holds hours, while in work mode it holds money.
    t.Expected = c.DailyHours;
    t.Earned = 0;
  } else {
    // Free time earns nothing, so only the base and overtime counters enter.
    t.Earned = d.BaseMs / 60000 / 60 * t.Rate + d.OTMs / 60000 / 60 * t.OTRate;
    t.Expected = t.Rate * c.DailyHours + (c.HasOTPay ? c.OvertimeH : 0) * t.OTRate;
  }
  t.PerSec = perSecLocked();
  int64_t since = clock_.nowMs() - d.Since;
  // Adds the fraction of a second since the last tick, so the sum moves smoothly between ticks.
  // From 2 s on nothing is added, which keeps a stale Since from inflating the figure.
  if (t.PerSec > 0 && since > 0 && since < 2000) t.Earned += double(since) * t.PerSec / 1000;
  t.Slack = d.Status == "slack";
  t.Lunch = d.Status == "lunch";
  t.Date = d.Date;
  t.Mode = c.Mode;
  t.Status = d.Status;
  t.StatusLabel = statusLabel(d.Status);
  return t;
}

std::string Engine::backupPath() const {
  if (path_.empty()) return "";
  size_t cut = path_.find_last_of("\\/");
  // Keeps the separator, so the backup lies in the same folder as salary.json.
  return (cut == std::string::npos ? std::string() : path_.substr(0, cut + 1)) + "salary.backup.json";
}

Error Engine::writeBackup(const std::string& bytes, std::string* out) {
  if (path_.empty()) return "数据目录未初始化，无法备份";
  std::string err;
  std::string bp = backupPath();
  AtomicWriteOptions o;
  o.tempPath = bp + ".tmp";
  if (!WriteFileAtomic(bp, bytes, &err, o)) {
    // Only the beginning of the error text tells a failed replacement from a failed write of the
    // temporary file.
    if (err.rfind("rename", 0) == 0) return "替换备份文件失败: " + err;
    return "写备份临时文件失败: " + err;
  }
  *out = bp;
  return "";
}

// Encodes under the lock, writes the backup without it, then locks again to clear. Any failure
// before that returns with the counters untouched.
Error Engine::resetDay(std::string* backup) {
  // The backup is written outside the lock; the counters are zeroed only
  // once it is on disk (a tick in between is lost with the rest of the day).
  std::string bytes, err;
  catchUp(clock_.nowMs());
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (path_.empty()) return "重置前备份失败，已取消清零：数据目录未初始化，无法备份";
    if (!encodeState(cfg_, day_, &bytes, &err)) return "重置前备份失败，已取消清零：" + err;
  }
  std::string bp;
  if (std::string e = writeBackup(bytes, &bp); !e.empty()) return "重置前备份失败，已取消清零：" + e;
  Pending p;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Only the counters and the lunch skip are cleared; the status and settings go on as they
    // were.
    day_.BaseMs = day_.OTMs = day_.FreeMs = day_.RestMs = 0;
    day_.LunchSkip = false;
    // Without this the next tick would credit time from before the reset to the new counters.
    day_.Since = clock_.nowMs();
    p = stage();
  }
  flush(std::move(p));
  replan();  // the pace may differ now
  changed();
  if (backup) *backup = bp;
  return "";
}

void Engine::saveNow() {
  catchUp(clock_.nowMs());
  Pending p;
  {
    std::lock_guard<std::mutex> lk(mu_);
    p = stage();
  }
  flush(std::move(p));
}

// Call with mu_ held, so the sequence numbers follow the order of the changes. An empty path,
// blocked saving or a number that cannot be encoded gives seq 0, meaning nothing to write.
Engine::Pending Engine::stage() {
  Pending p;
  if (path_.empty() || saveBlocked_) return p;
  if (!encodeState(cfg_, day_, &p.bytes, nullptr)) return p;
  p.seq = ++staged_;
  return p;
}

void Engine::setOnChange(std::function<void()> f) {
  std::lock_guard<std::mutex> lk(changeMu_);
  onChange_ = std::move(f);
}

void Engine::changed() {
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> lk(changeMu_);
    // The callback is copied and called without changeMu_, so it may itself call setOnChange.
    f = onChange_;
  }
  if (f) f();
}

void Engine::flush(Pending p) {
  if (p.seq == 0) return;
  std::lock_guard<std::mutex> lk(writeMu_);
  // Threads may arrive here out of order. If state 6 was written first, state 5 is dropped instead
  // of overwriting the newer file.
  if (p.seq <= written_) return;
  // Counted as written even if the write fails; the failure is only logged, and the next staged
  // state tries again.
  written_ = p.seq;
  std::string err;
  if (!WriteFileAtomic(path_, p.bytes, &err)) logInfo("保存 salary.json 失败: %v", err);
}

}  // namespace hx::salary
