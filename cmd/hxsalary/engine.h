#pragma once
// The salary clock's engine: the configuration and today's record, the
// once-a-second accrual by status, the lunch window, status switches, the
// reset with its backup, the snapshot the control channel serves, and the
// file "salary.json". No window here: the tests drive it with a fake clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::salary {

struct SalaryConfig {
  std::string Mode = "work";
  double DailyHours = 8;
  double OvertimeH = 0;
  double MonthlyPay = 0;
  double MonthDays = 0;
  bool HasOTPay = false;
  double OTPay = 0;
  bool LunchOn = true;
  std::string LunchStart = "12:00";
  std::string LunchEnd = "13:00";
};

struct SalaryDay {
  std::string Date;
  std::string Status;
  int64_t Since = 0;
  double BaseMs = 0;
  double OTMs = 0;
  double FreeMs = 0;
  double RestMs = 0;
  bool LunchSkip = false;
  std::string PrevStatus;
};

struct SalaryToday {
  std::string Date, Mode, Status, StatusLabel;
  double Earned = 0, PerSec = 0, Rate = 0, OTRate = 0;
  double BaseMin = 0, OTMin = 0, FreeMin = 0, RestMin = 0;
  double Expected = 0, StudiedMin = 0;
  bool Slack = false, Lunch = false;
  bool Running = false;  // never set here; the hub's reader sets it
};

// Local calendar time of a moment, to the minute.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// What the engine asks of the clock; tests put a fake one here.
struct Clock {
  std::function<int64_t()> nowMs;              // Unix time in milliseconds
  std::function<LocalTime(int64_t ms)> local;  // local calendar time of a moment
};
Clock systemClock();

// The label of a status ("未开始" for a text the clock does not know).
std::string statusLabel(std::string_view status);
// "work", "slack" and "study" count as paid time.
bool isPaid(std::string_view status);
// The rest status of a mode: "studyrest" for "study", else "rest".
std::string restStatus(std::string_view mode);
// The six statuses a record may hold.
bool isKnownStatus(std::string_view status);

// A lunch-window time as minute of the day (0..1440), or -1 when invalid.
int lunchMinute(std::string_view hm);
// Whether minute-of-day m lies in the window [start, end); a window with
// start after end runs across midnight; invalid or equal ends: never.
bool inLunchWindow(std::string_view start, std::string_view end, int m);
// A time of day as "HH:MM", or def when it does not read as one.
std::string normHM(std::string_view s, std::string_view def);

json::Value configJSON(const SalaryConfig& c);
json::Value todayJSON(const SalaryToday& t);
// The file document, exactly as "salary.json" holds it. False (with *err)
// when a number cannot be written as JSON.
[[nodiscard]] bool encodeState(const SalaryConfig& c, const SalaryDay& d, std::string* out, std::string* err);
// Reads the file document into zeroed records. False when it does not decode.
[[nodiscard]] bool decodeState(std::string_view text, SalaryConfig* c, SalaryDay* d);

class Engine {
 public:
  explicit Engine(Clock clock = systemClock());
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Sets the file path, loads or defaults the state and saves it. Counting
  // starts from now whatever the file says.
  void init(const std::string& dataDir);
  // Counts once a second from now on, on a thread of its own until
  // destruction. The seconds are counted exactly as if each were a tick of
  // its own, but the thread wakes for them only while someone looks (see
  // setLive) or a save is due; every read and change catches up first.
  void startTicking();
  // The grid of startTicking without its thread: the first tick one second
  // from now, the ticks due then counted by catchUp.
  void beginTicks();
  // Runs every tick of the grid due by moment t, as the thread does; false
  // when none was due (or no grid runs).
  bool catchUp(int64_t t);
  // On: the thread ticks every second, so a change reaches onChange as it
  // happens (a window shows the figures). Off: it wakes only for the save
  // of every tenth tick.
  void setLive(bool on);
  // The grid tick the thread wakes for next: with live off the save of the
  // tenth tick; with it on also the first tick that changes what a window
  // draws (a minute of a counter, the status, the date), or the next tick
  // while the money runs. 0 without a grid.
  int64_t nextWake(bool live);
  // One accrual step at moment t (milliseconds).
  void tick(int64_t t);

  // The user's message on failure, when nothing changes.
  Error setClock(const std::string& status);
  // Runs the modifier on the configuration under the lock, then puts the
  // values in range, follows a mode change and saves.
  void updateConfig(const std::function<void(SalaryConfig&)>& modify);
  SalaryConfig cfgCopy();
  SalaryDay dayCopy();
  SalaryToday snapshot();
  // Backs up, then zeroes today's counters; on success *backup is set.
  Error resetDay(std::string* backup);
  // Writes "salary.json" now (the exit save).
  void saveNow();
  // Called after every change of the counters or the settings (a tick
  // included), on the thread that made it, with no lock of the engine held:
  // a window learns of a change at once instead of asking over and over.
  void setOnChange(std::function<void()> f);

  std::string path() const { return path_; }
  std::string backupPath() const;
  std::string today();  // the current local date "YYYY-MM-DD"

 private:
  std::string dateOf(int64_t t) const;
  SalaryDay newDay(int64_t t) const;
  bool lunchActive(int64_t t) const;
  void lunchSync(int64_t t);
  void accrue(double d);
  // The file's next content, taken under mu_ and written by flush() after
  // mu_ is released, so painting never waits for the disk.
  struct Pending {
    std::string bytes;
    uint64_t seq = 0;  // 0: nothing to write
  };
  Pending stage();
  // One tick at t under mu_; *p is the save it asks for, if any.
  void tickLocked(int64_t t, Pending* p);
  bool catchUpLocked(int64_t t, Pending* p);
  // When the thread next has to wake (wall milliseconds), under mu_.
  int64_t wakeAtLocked(bool live) const;
  // Milliseconds of growth before a counter as drawn (to the minute) changes,
  // or -1 when nothing grows; and the money's pace per second.
  int64_t growthToShownChangeLocked() const;
  double perSecLocked() const;
  void flush(Pending p);
  void changed();
  void replan();  // the ticker plans its next wake again
  Error writeBackup(const std::string& bytes, std::string* out);

  Clock clock_;
  std::mutex mu_;
  SalaryConfig cfg_;
  SalaryDay day_;
  std::string path_;
  bool saveBlocked_ = false;  // an unreadable file could not be set aside
  int64_t ticks_ = 0;
  uint64_t staged_ = 0;  // under mu_

  // Writes happen in staging order; an older state that lost the race to a
  // newer one is dropped.
  std::mutex writeMu_;
  uint64_t written_ = 0;

  std::mutex changeMu_;
  std::function<void()> onChange_;

  int64_t nextTick_ = 0;  // under mu_: the grid's next tick; 0: no grid

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stop_ = false;
  bool live_ = false, replan_ = false;  // under stopMu_
  std::thread ticker_;
};

}  // namespace hx::salary
