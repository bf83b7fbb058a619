/*
 * Runs a work/break state machine guarded by mu_, moved on by commands from callers and by Tick on
 * the worker. state_ tells whether the timer runs, is paused or is idle; phase_ remembers work or
 * break through a pause. The time left lives in deadline_ while running and in frozen_ while
 * paused. Changes are made under the lock, and the worker and the listener hear of them after it
 * is released, since the worker's query takes mu_ again. Only the date, the count and the lengths
 * are saved, so a restarted program begins idle.
 */
#include "remind/pomodoro.h"

#include <cmath>

#include "frame/duration.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"
#include "remind/store.h"

namespace hx::remind {
namespace {

const char kBreakEnd[] = "休息结束，开始工作，保持专注";

// An empty dir gives the bare file name, relative to the working directory; a separator is added
// unless dir already ends in one.
std::string PomPath(const std::string& dir) {
  if (dir.empty()) return "pom.json";
  char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + "pom.json";
}

double Minutes(Duration d) { return double(d.count()) / 60e9; }

struct PomFile {
  std::string date;
  int64_t todayDone = 0;
  double workMin = 0, breakMin = 0;
};

// false: missing or unreadable; *bad: present but not a pom file.
bool ReadPomFile(const std::string& dir, PomFile* out, bool* bad) {
  *bad = false;
  std::string bytes;
  if (!ReadFileBytes(PomPath(dir), &bytes)) return false;
  auto doc = json::Parse(bytes);
  PomFile f;
  if (!doc || !(doc->is_object() || doc->is_null()) || !json::Get(*doc, "date", f.date) ||
      !json::Get(*doc, "today_done", f.todayDone) || !json::Get(*doc, "work_min", f.workMin) ||
      !json::Get(*doc, "break_min", f.breakMin)) {
    *bad = true;
    return false;
  }
  *out = f;
  return true;
}

bool PomMinutesOK(double m) { return m >= 0.5 && m <= 180; }

}  // namespace

std::optional<PomConfig> pomConfigFromFile(const std::string& dir) {
  PomFile f;
  bool bad = false;
  if (!ReadPomFile(dir, &f, &bad) || !PomMinutesOK(f.workMin) || !PomMinutesOK(f.breakMin)) return std::nullopt;
  return PomConfig{f.workMin, f.breakMin};
}

std::string EncodePomFile(const std::string& date, int64_t todayDone, Duration work, Duration brk) {
  json::Value o = json::Value::object();
  o["date"] = date;
  o["today_done"] = todayDone;
  o["work_min"] = Minutes(work);
  o["break_min"] = Minutes(brk);
  json::WriteOptions w;
  w.indent = 2;
  return json::Write(o, w);
}

Pomodoro::Pomodoro(std::string dir, Duration work, Duration brk, AlertQueue& alerts, PomodoroOptions opts)
    : dir_(std::move(dir)), alerts_(alerts), opts_(std::move(opts)), workDur_(work), breakDur_(brk) {}

std::unique_ptr<Pomodoro> Pomodoro::Load(const std::string& dir, Duration work, Duration brk, AlertQueue& alerts,
                                         PomodoroOptions opts) {
  std::unique_ptr<Pomodoro> p(new Pomodoro(dir, work, brk, alerts, std::move(opts)));
  // Set even when the file is missing or from another day: the count then starts at 0 for today,
  // and the old file stays until the next save.
  p->doneDate_ = todayStr(p->opts_.clock);
  PomFile f;
  if (ReadPomFile(dir, &f, &p->fileBad_) && f.date == p->doneDate_) p->todayDo_ = f.todayDone;
  return p;
}

Pomodoro::~Pomodoro() { StopTick(); }

// Needs mu_ held. The deadline counts from now, not from the previous deadline, so a late wake
// still gives the new phase its full length.
void Pomodoro::enterLocked(const std::string& phase) {
  TimePoint now = opts_.clock.now();
  if (phase == "work") {
    phase_ = "work";
    state_ = "工作";
    deadline_ = now + std::chrono::duration_cast<TimePoint::duration>(workDur_);
  } else {
    phase_ = "break";
    state_ = "休息";
    deadline_ = now + std::chrono::duration_cast<TimePoint::duration>(breakDur_);
  }
  frozen_ = Duration(0);
}

// Needs mu_ held. Runs before the count is shown or raised, so yesterday's total neither appears
// as today's nor grows.
void Pomodoro::rollDateIfNeeded() {
  std::string today = todayStr(opts_.clock);
  if (doneDate_ == today) return;
  doneDate_ = today;
  todayDo_ = 0;
  saveOrLog();
}

Error Pomodoro::saveLocked() {
  std::string path = PomPath(dir_), err;
  // A file that did not decode is kept aside before it is replaced.
  if (fileBad_ && !KeepBadCopy(path, &err)) return "写入临时文件失败: " + err;
  if (!WriteFileAtomic(path, EncodePomFile(doneDate_, todayDo_, workDur_, breakDur_), &err))
    return (err.rfind("rename ", 0) == 0 ? "替换文件失败: " : "写入临时文件失败: ") + err;
  // Cleared only after a successful write; until then each new attempt keeps the undecoded file
  // aside first.
  fileBad_ = false;
  return "";
}

void Pomodoro::saveOrLog() {
  if (Error e = saveLocked()) logInfo("保存番茄钟数据失败: %v", e.text());
}

void Pomodoro::Tick() {
  std::string detail;
  {
    std::lock_guard lk(mu_);
    if (!running()) return;
    // A wake that comes early, or after a command has moved the deadline, finds time left and must
    // not end the phase.
    if (deadline_ - opts_.clock.now() >= std::chrono::nanoseconds(1)) return;
    if (phase_ == "work") {
      // Rolled before counting, so a work phase from 23:50 to 00:15 counts as 1 for the new day
      // instead of being wiped with the old total.
      rollDateIfNeeded();
      ++todayDo_;
      saveOrLog();
      enterLocked("break");
      detail = "工作结束，休息 " + fmtDur(breakDur_) + "，起来走走";
    } else {
      enterLocked("work");
      detail = kBreakEnd;
    }
  }
  changed();
  alerts_.Enqueue("pomodoro", 0, "番茄钟", detail, "", 0);
}

void Pomodoro::changed() {
  ticker_.Kick();
  std::function<void()> fn;
  {
    std::lock_guard lk(mu_);
    // Copied under the lock and called without it, so the listener can call Snapshot() without
    // blocking on mu_.
    fn = onChange_;
  }
  if (fn) fn();
}

void Pomodoro::SetOnChange(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  onChange_ = std::move(fn);
}

// The worker wakes at the running phase's deadline, or when a command has
// changed what runs; a phase therefore ends at its deadline, and an idle or
// paused timer costs nothing.
void Pomodoro::StartTick() {
  ticker_.Start(
      opts_.clock,
      [this]() -> std::optional<TimePoint> {
        std::lock_guard lk(mu_);
        if (!running()) return std::nullopt;
        return deadline_;
      },
      [this] { Tick(); });
}

void Pomodoro::StopTick() { ticker_.Stop(); }

Error Pomodoro::Start() {
  // The destructor runs on every return, so the worker and the listener are also told when the
  // command is refused.
  AfterChange after{*this};
  std::lock_guard lk(mu_);
  rollDateIfNeeded();
  if (running()) return Format("番茄钟已在进行中（%s），可先暂停或重置", state_);
  if (state_ == "暂停") return "番茄钟已暂停，请用 resume 继续或 reset 重置";
  enterLocked("work");
  saveOrLog();
  return "";
}

Error Pomodoro::Pause() {
  AfterChange after{*this};
  std::lock_guard lk(mu_);
  if (!running()) return Format("番茄钟未在计时（当前：%s），无法暂停", state_);
  Duration left = std::chrono::duration_cast<Duration>(deadline_ - opts_.clock.now());
  // The deadline may have passed before Tick took the lock; 0 then lets the phase end right after
  // Resume.
  frozen_ = left.count() < 0 ? Duration(0) : left;
  state_ = "暂停";
  return "";
}

Error Pomodoro::Resume() {
  AfterChange after{*this};
  std::lock_guard lk(mu_);
  if (state_ != "暂停") return Format("番茄钟未处于暂停（当前：%s）", state_);
  deadline_ = opts_.clock.now() + std::chrono::duration_cast<TimePoint::duration>(frozen_);
  // phase_ is left alone by Pause and so still names the state to return to.
  state_ = phase_ == "work" ? "工作" : "休息";
  return "";
}

Error Pomodoro::Reset() {
  AfterChange after{*this};
  std::lock_guard lk(mu_);
  state_ = "空闲";
  phase_.clear();
  deadline_ = TimePoint{};
  frozen_ = Duration(0);
  return "";
}

Error Pomodoro::Skip() {
  AfterChange after{*this};
  std::string detail;
  {
    std::lock_guard lk(mu_);
    if (state_ == "休息") {
      enterLocked("work");
      detail = kBreakEnd;
    } else if (state_ == "工作") {
      // todayDo_ is not raised here: a skipped work phase does not count as finished.
      enterLocked("break");
      detail = "已跳过本番茄，休息 " + fmtDur(breakDur_);
    } else {
      return Format("番茄钟未在计时（当前：%s），无法跳过", state_);
    }
  }
  alerts_.Enqueue("pomodoro", 0, "番茄钟", detail, "", 0);
  return "";
}

Error Pomodoro::SetDurations(Duration work, Duration brk, std::string* msg) {
  auto check = [this](Duration d) -> std::string {
    if (!opts_.validateMinutes) return "时长无效";
    return opts_.validateMinutes(Minutes(d));
  };
  if (std::string e = check(work); !e.empty()) return Format("工作时长无效：%v", e);
  if (std::string e = check(brk); !e.empty()) return Format("休息时长无效：%v", e);
  // Created after the checks, so refused lengths leave the timer, the file and the listener alone.
  AfterChange after{*this};
  std::lock_guard lk(mu_);
  workDur_ = work;
  breakDur_ = brk;
  if (std::string e = saveLocked(); !e.empty()) return e;
  std::string m;
  if (state_ == "暂停") {
    // The paused phase gets its full new length: with 3 of 25 minutes left and work set to 50,
    // Resume counts down from 50. A running phase keeps its deadline_.
    frozen_ = phase_ == "work" ? workDur_ : breakDur_;
    m = "已即时生效（暂停阶段已按新时长重置）";
  } else if (running()) {
    m = "已保存：下一个阶段生效（当前阶段不打断）";
  } else {
    m = "已即时生效";
  }
  if (msg) *msg = m;
  return "";
}

Duration Pomodoro::currentWorkDur() const {
  std::lock_guard lk(mu_);
  return workDur_;
}

json::Value Pomodoro::Snapshot() {
  std::lock_guard lk(mu_);
  rollDateIfNeeded();
  int64_t remaining = 0;
  auto up = [](Duration d) {
    // Rounds up by adding just under a second: 0.2 s becomes 1.199 and shows 1, exactly 24 s
    // becomes 24.999 and shows 24. An overdue deadline shows 0.
    double s = double(d.count()) / 1e9 + 0.999;
    int64_t v = int64_t(s);  // truncates toward zero
    return v < 0 ? int64_t(0) : v;
  };
  if (running()) remaining = up(std::chrono::duration_cast<Duration>(deadline_ - opts_.clock.now()));
  else if (state_ == "暂停") remaining = up(frozen_);
  return json::Map({{"state", state_},
                    {"phase", phase_},
                    {"remaining_sec", remaining},
                    {"today_done", todayDo_},
                    {"work_min", Minutes(workDur_)},
                    {"break_min", Minutes(breakDur_)}});
}

}  // namespace hx::remind
