#pragma once
// The pomodoro timer: work and break phases without end, today's count of
// finished work phases in "pom.json", and a "pomodoro" alert at every change of
// phase. One timer per process, driven by commands and by a worker that sleeps
// until the running phase's end (and not at all while nothing runs).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "frame/error.h"
#include "frame/json.h"
#include "remind/clock.h"
#include "remind/waker.h"
#include "remind/trigger.h"

namespace hx::remind {

struct PomodoroOptions {
  Clock clock = SystemClock();
  // The program's check of pomodoro minutes ("" when valid, else its user
  // text); SetDurations refuses every length while it is unset.
  std::function<std::string(double minutes)> validateMinutes;
};

// "work_min" and "break_min" of "pom.json" when it reads, decodes and both lie
// in 0.5 … 180.
struct PomConfig {
  double workMin = 0, breakMin = 0;
};
std::optional<PomConfig> pomConfigFromFile(const std::string& dir);

// The bytes of "pom.json".
std::string EncodePomFile(const std::string& date, int64_t todayDone, Duration work, Duration brk);

class Pomodoro {
 public:
  // Idle, with the given lengths, today's count taken from "pom.json" when
  // its date is today. Nothing is written.
  static std::unique_ptr<Pomodoro> Load(const std::string& dir, Duration work, Duration brk, AlertQueue& alerts,
                                        PomodoroOptions opts = {});
  ~Pomodoro();

  void StartTick();
  void StopTick();
  void Tick();

  Error Start();
  Error Pause();
  Error Resume();
  Error Reset();
  Error Skip();
  // "" and *msg (the state's message), or the error.
  Error SetDurations(Duration work, Duration brk, std::string* msg);
  Duration currentWorkDur() const;
  // Called after every command and every phase end, outside the lock, on
  // the thread that made the change (a window posts itself a message here).
  void SetOnChange(std::function<void()> fn);
  // {"break_min","phase","remaining_sec","state","today_done","work_min"}.
  json::Value Snapshot();

 private:
  Pomodoro(std::string dir, Duration work, Duration brk, AlertQueue& alerts, PomodoroOptions opts);
  void enterLocked(const std::string& phase);
  void rollDateIfNeeded();
  Error saveLocked();
  // A save after a command or a phase's end that already took effect: the
  // timer and today's count go on in memory, the failure goes to the log.
  void saveOrLog();
  bool running() const { return state_ == "工作" || state_ == "休息"; }
  // The worker asks again when the running phase ends; the listener hears.
  void changed();
  // Declared before a command's lock: runs changed() once the lock is let go.
  struct AfterChange {
    Pomodoro& p;
    ~AfterChange() { p.changed(); }
  };

  mutable std::mutex mu_;
  std::string dir_;
  AlertQueue& alerts_;
  PomodoroOptions opts_;
  std::string state_ = "空闲";
  std::string phase_;
  TimePoint deadline_{};
  Duration frozen_{0};
  Duration workDur_, breakDur_;
  std::string doneDate_;
  int64_t todayDo_ = 0;
  bool fileBad_ = false;
  std::function<void()> onChange_;  // "pom.json" did not decode: keep a copy before writing

  Waker ticker_;  // last: stopped before the rest goes
};

}  // namespace hx::remind
