/*
 * Drives the salary engine with a clock the tests move by hand and checks the day's counters, the
 * money figures, the lunch switching and the saved file. A Fixture holds the time and an Engine
 * that reads it: moving the time alone counts nothing, and the engine catches up on a tick, a
 * status switch or, once beginTicks has run, a look at it. The results are read as copies through
 * snapshot, dayCopy and cfgCopy. Tests of the file give init a fresh TempDir and compare the bytes
 * written there; the others leave init out and run in memory.
 */
#include "engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <fstream>
#include <sstream>
#include <vector>

#include "frame/log.h"

namespace fs = std::filesystem;
using namespace hx::salary;

namespace {

constexpr int64_t kMin = 60000, kHour = 60 * kMin, kDay = 24 * kHour;

// Local time of the fake clock is UTC, so test moments read plainly.
LocalTime utc(int64_t ms) {
  // Integer division cuts toward zero, so a moment before 1970 gives a negative remainder. For -1
  // ms the next line turns day 0, rest -1 into day -1, rest 86399999, which is 23:59 of the day
  // before.
  int64_t days = ms / kDay, rem = ms % kDay;
  if (rem < 0) rem += kDay, days--;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  // doe is the day within a 400-year era (0 to 146096) and yoe the year within it (0 to 399).
  // Traced for kMonday: day 20514 gives z 739982, era 5, doe 9497, yoe 26.
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years are counted from 1 March here, which puts the leap day last. kMonday goes on to y 2026,
  // doy 1, mp 0.
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  // mp 0 is March, so 0 to 9 become months 3 to 12, while 10 and 11 become January and February.
  // kMonday ends as day 2, month 3.
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still carry the number of the year that began the March before, hence the
  // added one.
  return {int(y + (m <= 2)), int(m), int(d), int(rem / kHour), int(rem % kHour / kMin)};
}

// 2026-03-02 00:00 UTC.
constexpr int64_t kMonday = 1772409600000;
// The day offset moves whole days, so at(0, 0, 1) is the midnight that ends the Monday.
int64_t at(int h, int m, int dayOffset = 0) { return kMonday + dayOffset * kDay + h * kHour + m * kMin; }

// The clock captures this, so a Fixture must stay where it was built; a copy's engine would go on
// reading the first one's time. now stands before e because members are initialised in that order
// and the clock reads it.
struct Fixture {
  int64_t now = at(8, 0);
  Engine e{Clock{[this] { return now; }, utc}};
  // Ticks once a minute up to `to` (the accrual is the same as per second).
  void runTo(int64_t to) {
    while (now < to) {
      // The last step is cut short so that the run ends exactly on the wanted moment. The time
      // moves before the tick, so the engine's clock and the tick's argument agree.
      now = std::min(now + kMin, to);
      e.tick(now);
    }
  }
};

// The path is made of the seed and the test's name, so two of these alive at once in one test
// would share a folder. Loops therefore build one per round, and the constructor clears what an
// earlier run left.
struct TempDir {
  fs::path p;
  TempDir() {
    p = fs::temp_directory_path() /
        ("hxsalary-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(p);
    fs::create_directories(p);
  }
  ~TempDir() {
    // The overload with an error code does not throw when a file cannot be removed; an exception
    // leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  std::string str() const { return p.string(); }
};

// Binary mode keeps line ends as they are on disk, since callers compare exact bytes. A file that
// cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the caller starts an engine on it.
void writeFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Paid time fills three counters in turn: base up to the daily hours, then overtime up to its cap
// if overtime is paid, then free time. Each case runs its steps from 08:00 and checks how the
// minutes were split.
TEST(SalaryAccrual, CountersByStatusAndCaps) {
  struct Step {
    const char* status;
    int minutes;
  };
  struct Case {
    const char* name;
    std::function<void(SalaryConfig&)> cfg;
    std::vector<Step> steps;
    double base, ot, free, rest;  // minutes
  } cases[] = {
      {"overtime paid",
       [](SalaryConfig& c) {
         // 540 minutes are 480 of base and 60 left over, which fit in the 120 minutes of overtime
         // allowed.
         c.HasOTPay = true;
         c.OvertimeH = 2;
       },
       {{"work", 540}},
       480,
       60,
       0,
       0},
      {"overtime unpaid", [](SalaryConfig& c) { c.OvertimeH = 2; }, {{"work", 540}}, 480, 0, 60, 0},
      {"overtime cap",
       [](SalaryConfig& c) {
         // Of 600 minutes, 480 are base and 60 fill the one hour of overtime; the last 60 find
         // both full and become free time.
         c.HasOTPay = true;
         c.OvertimeH = 1;
       },
       {{"work", 600}},
       480,
       60,
       60,
       0},
      {"no daily hours",
       [](SalaryConfig& c) {
         // With no base to fill, overtime starts with the first minute: 180 minutes split into 120
         // overtime and 60 free.
         c.DailyHours = 0;
         c.HasOTPay = true;
         c.OvertimeH = 2;
       },
       {{"work", 180}},
       0,
       120,
       60,
       0},
      {"slack is paid, rest is not", [](SalaryConfig&) {}, {{"slack", 30}, {"rest", 45}, {"work", 10}}, 40, 0, 0, 45},
      {"study mode",
       [](SalaryConfig& c) {
         // In study mode the daily hours are no cap: 90 minutes all stay in base although only one
         // hour is set.
         c.Mode = "study";
         c.DailyHours = 1;
       },
       {{"study", 90}, {"studyrest", 20}},
       90,
       0,
       0,
       20},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.e.updateConfig([&](SalaryConfig& cfg) {
      // The longer cases run past noon, where the automatic lunch would take minutes out of the
      // work counted.
      cfg.LunchOn = false;
      c.cfg(cfg);
    });
    for (const auto& s : c.steps) {
      // setClock returns an error text, and an empty one means the switch was made.
      ASSERT_EQ(f.e.setClock(s.status), "") << c.name;
      f.runTo(f.now + s.minutes * kMin);
    }
    SalaryToday t = f.e.snapshot();
    EXPECT_DOUBLE_EQ(t.BaseMin, c.base) << c.name;
    EXPECT_DOUBLE_EQ(t.OTMin, c.ot) << c.name;
    EXPECT_DOUBLE_EQ(t.FreeMin, c.free) << c.name;
    EXPECT_DOUBLE_EQ(t.RestMin, c.rest) << c.name;
    EXPECT_DOUBLE_EQ(t.StudiedMin, c.base) << c.name;
  }
}

TEST(SalaryAccrual, SwitchCountsPaidTimeSinceLastTick) {
  Fixture f;
  f.e.updateConfig([](SalaryConfig& c) { c.LunchOn = false; });
  ASSERT_EQ(f.e.setClock("work"), "");
  // The switch away from a paid status must itself add the time since the last count, or these
  // 1500 ms would be lost.
  f.now += 1500;  // no tick in between
  ASSERT_EQ(f.e.setClock("rest"), "");
  EXPECT_DOUBLE_EQ(f.e.dayCopy().BaseMs, 1500);
  f.now += 1500;
  ASSERT_EQ(f.e.setClock("work"), "");  // rest time is not added by a switch
  EXPECT_DOUBLE_EQ(f.e.dayCopy().RestMs, 0);
}

// A watcher hears of every change, and may read the engine from inside the
// call (no engine lock is held then); a refused switch is no change.
TEST(SalaryAccrual, EveryChangeIsAnnounced) {
  Fixture f;
  std::vector<std::string> seen;
  f.e.setOnChange([&] { seen.push_back(f.e.snapshot().Status); });
  ASSERT_EQ(f.e.setClock("work"), "");
  f.e.tick(f.now += 1000);
  f.e.updateConfig([](SalaryConfig& c) { c.MonthlyPay = 9000; });
  EXPECT_NE(f.e.setClock("nonsense"), "");
  // The accepted switch, the tick and the configuration change announce themselves once each; the
  // status is work at all three.
  EXPECT_EQ(seen, (std::vector<std::string>{"work", "work", "work"}));
}

// The hourly rate is the pay divided by month days and daily hours. With the month days left at 0
// the divisor is 21.75: 8700 / 21.75 / 8 = 50, and a full day of 8 hours is expected to earn 400.
TEST(SalaryFigures, RatesEarningsAndSpeed) {
  struct Case {
    const char* name;
    std::function<void(SalaryConfig&)> cfg;
    double rate, otRate, expected;
  } cases[] = {
      {"auto month days", [](SalaryConfig& c) { c.MonthlyPay = 8700; }, 50, 0, 400},
      {"given month days",
       [](SalaryConfig& c) {
         // Given days replace the automatic ones: 8000 / 20 / 8 = 50.
         c.MonthlyPay = 8000;
         c.MonthDays = 20;
       },
       50, 0, 400},
      {"overtime pay",
       [](SalaryConfig& c) {
         // The expected sum takes in the planned overtime: 8 × 50 + 2 × 80 = 560.
         c.MonthlyPay = 8700;
         c.HasOTPay = true;
         c.OTPay = 80;
         c.OvertimeH = 2;
       },
       50, 80, 560},
      {"overtime pay off",
       [](SalaryConfig& c) {
         // Without HasOTPay the overtime rate and hours stay out of the figures, even though both
         // are set.
         c.MonthlyPay = 8700;
         c.OTPay = 80;
         c.OvertimeH = 2;
       },
       50, 0, 400},
      {"no pay", [](SalaryConfig&) {}, 0, 0, 0},
      {"no hours",
       [](SalaryConfig& c) {
         // Zero hours would divide by zero in the rate, so the figures must come out as 0 rather
         // than infinite.
         c.MonthlyPay = 8700;
         c.DailyHours = 0;
       },
       0, 0, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.e.updateConfig(c.cfg);
    SalaryToday t = f.e.snapshot();
    EXPECT_DOUBLE_EQ(t.Rate, c.rate) << c.name;
    EXPECT_DOUBLE_EQ(t.OTRate, c.otRate) << c.name;
    EXPECT_DOUBLE_EQ(t.Expected, c.expected) << c.name;
    EXPECT_EQ(t.PerSec, 0) << c.name;  // resting
  }
}

TEST(SalaryFigures, SpeedAtAndPastTheCap) {
  Fixture f;
  f.e.updateConfig([](SalaryConfig& c) {
    c.MonthlyPay = 8700;
    c.HasOTPay = true;
    c.OTPay = 90;
    c.OvertimeH = 2;
    c.LunchOn = false;
  });
  ASSERT_EQ(f.e.setClock("work"), "");
  // 08:00 to 16:00 is exactly the 480 minutes of base, which puts the day on the cap and not past
  // it.
  f.runTo(at(16, 0));
  SalaryToday t = f.e.snapshot();
  EXPECT_DOUBLE_EQ(t.BaseMin, 480);
  EXPECT_DOUBLE_EQ(t.PerSec, 50.0 / 3600);  // exactly at the cap: still the base rate
  EXPECT_DOUBLE_EQ(t.Earned, 400);
  f.now += 1000;  // smoothing between ticks
  EXPECT_DOUBLE_EQ(f.e.snapshot().Earned, 400 + 50.0 / 3600);
  // Three seconds have now passed since the last tick. The figure falls back to the 400 counted so
  // far, so a stalled ticker cannot make the money run on.
  f.now += 2000;  // too long since the last tick: no smoothing
  EXPECT_DOUBLE_EQ(f.e.snapshot().Earned, 400);
  // With 7 hours the cap is 420 minutes, so the 480 already worked lie past it and the speed
  // becomes the overtime rate of 90 an hour.
  f.e.updateConfig([](SalaryConfig& c) { c.DailyHours = 7; });
  EXPECT_DOUBLE_EQ(f.e.snapshot().PerSec, 90.0 / 3600);
  ASSERT_EQ(f.e.setClock("rest"), "");
  EXPECT_EQ(f.e.snapshot().PerSec, 0);
}

// The start belongs to the window and the end does not. A start later than the end wraps past
// midnight: 23:30 to 00:30 holds 23:45 and 00:10 but not 00:30. Equal or unreadable times give no
// window at all; spaces around a time are accepted, one inside it is not.
TEST(SalaryLunch, Window) {
  struct Case {
    const char* start;
    const char* end;
    int hour, minute;
    bool in;
  } cases[] = {
      {"12:00", "13:00", 12, 0, true},    {"12:00", "13:00", 12, 59, true},   {"12:00", "13:00", 13, 0, false},
      {"12:00", "13:00", 11, 59, false},  {"23:30", "00:30", 23, 45, true},   {"23:30", "00:30", 0, 10, true},
      {"23:30", "00:30", 0, 30, false},   {"12:00", "12:00", 12, 0, false},   {"25:00", "13:00", 12, 30, false},
      {" 12:00 ", "13:00", 12, 30, true}, {"12: 00", "13:00", 12, 30, false}, {"12", "13:00", 12, 30, false},
      {"22:00", "24:00", 23, 59, true},   {"+12:00", "13:00", 12, 30, true},  {"12:60", "13:00", 12, 30, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inLunchWindow(c.start, c.end, c.hour * 60 + c.minute), c.in) << c.start << "-" << c.end;
}

// Results are padded to two digits, and text that is no time of day gives the second argument
// back. Spaces around the colon are accepted here, unlike in inLunchWindow, and 24:00 is kept as
// it is.
TEST(SalaryLunch, NormaliseTimes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"9:5", "09:05"}, {" 9 : 5 ", "09:05"}, {"24:00", "24:00"}, {"25:00", "DEF"}, {"12:60", "DEF"},
      {"abc", "DEF"},   {"12", "DEF"},        {"1:2:3", "DEF"},   {"-1:00", "DEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(normHM(c.in, "DEF"), c.want) << c.in;
}

TEST(SalaryLunch, EntersAndLeavesByItself) {
  Fixture f;
  f.now = at(11, 0);
  ASSERT_EQ(f.e.setClock("work"), "");
  f.runTo(at(12, 30));
  SalaryDay d = f.e.dayCopy();
  EXPECT_EQ(d.Status, "lunch");
  EXPECT_EQ(d.PrevStatus, "work");
  // The tick that lands on 12:00 still pays the minute before it, so the full hour from 11:00 is
  // base. The 30 ticks from 12:01 to 12:30 go to rest.
  EXPECT_DOUBLE_EQ(d.BaseMs, 60 * kMin);
  EXPECT_DOUBLE_EQ(d.RestMs, 30 * kMin);
  EXPECT_EQ(f.e.snapshot().StatusLabel, "午休中");
  EXPECT_TRUE(f.e.snapshot().Lunch);
  f.runTo(at(13, 30));
  d = f.e.dayCopy();
  EXPECT_EQ(d.Status, "work");
  // 60 minutes before lunch and 30 after 13:00; the interval dropped at the end of lunch is not
  // paid either.
  EXPECT_DOUBLE_EQ(d.BaseMs, 90 * kMin);
  // The tick that ends the lunch drops its own interval (a second with the
  // real ticker, a minute with this test's steps).
  EXPECT_DOUBLE_EQ(d.RestMs, 59 * kMin);
}

// Covers both ways to switch by hand inside the window: out of a lunch that began by itself, and
// before any tick has noticed that it is lunch time.
TEST(SalaryLunch, ManualSwitchEndsItForTheDay) {
  for (bool fromLunch : {false, true}) {
    Fixture f;
    // Starting at 11:50, the ticks enter lunch at noon. Starting at 12:10 without a tick, the day
    // is still resting when the switch comes.
    f.now = at(fromLunch ? 11 : 12, fromLunch ? 50 : 10);
    if (fromLunch) f.runTo(at(12, 10));
    EXPECT_EQ(f.e.dayCopy().Status, fromLunch ? "lunch" : "rest");
    ASSERT_EQ(f.e.setClock("work"), "");
    f.runTo(at(12, 50));
    SalaryDay d = f.e.dayCopy();
    EXPECT_EQ(d.Status, "work") << fromLunch;
    // The flag keeps later ticks inside the window from entering lunch again; it belongs to the
    // day's record and goes with it at midnight.
    EXPECT_TRUE(d.LunchSkip);
    f.runTo(at(12, 10, 1));  // next day: the window works again
    d = f.e.dayCopy();
    EXPECT_EQ(d.Status, "lunch");
    EXPECT_EQ(d.PrevStatus, "rest");  // a new day starts resting
    EXPECT_FALSE(d.LunchSkip);
  }
}

TEST(SalaryLunch, PrevStatusMustFitTheMode) {
  Fixture f;
  f.now = at(11, 59);
  ASSERT_EQ(f.e.setClock("slack"), "");
  f.runTo(at(12, 1));
  ASSERT_EQ(f.e.dayCopy().Status, "lunch");
  // The status to return to is still slack, which study mode does not have. When lunch ends at
  // 13:00 the engine must fall back to studyrest instead of restoring it.
  f.e.updateConfig([](SalaryConfig& c) { c.Mode = "study"; });
  EXPECT_EQ(f.e.dayCopy().Status, "lunch");  // lunch stays through a mode change
  f.runTo(at(13, 1));
  EXPECT_EQ(f.e.dayCopy().Status, "studyrest");
}

TEST(SalaryDayChange, NewRecordAtMidnight) {
  Fixture f;
  f.e.updateConfig([](SalaryConfig& c) { c.LunchOn = false; });
  f.now = at(23, 0);
  ASSERT_EQ(f.e.setClock("work"), "");
  f.runTo(at(23, 59));
  // This one tick spans midnight, from 23:59 to 00:00:01.5. None of that interval may reach the
  // new day's counters.
  f.now = at(0, 0, 1) + 1500;
  f.e.tick(f.now);
  SalaryDay d = f.e.dayCopy();
  EXPECT_EQ(d.Date, "2026-03-03");
  EXPECT_EQ(d.Status, "rest");
  EXPECT_EQ(d.BaseMs, 0);
  EXPECT_EQ(d.RestMs, 0);
  // The status counts from the tick that noticed the new day, not from midnight itself.
  EXPECT_EQ(d.Since, f.now);
}

// A status of the other mode is turned into its counterpart in the current one, such as slack into
// study. Names are matched exactly, capitals included; an unknown name or lunch gives an error and
// leaves the status as it was.
TEST(SalaryClockSwitch, StatusesAndRefusals) {
  struct Case {
    const char* mode;
    const char* in;
    const char* stored;
    const char* err;
  } cases[] = {
      {"work", "slack", "slack", ""},
      {"work", "studyrest", "rest", ""},
      {"work", "study", "work", ""},
      {"study", "slack", "study", ""},
      {"study", "rest", "studyrest", ""},
      {"study", "work", "study", ""},
      {"work", "nap", "rest", "未知状态 \"nap\""},
      {"work", "", "rest", "未知状态 \"\""},
      {"work", "Work", "rest", "未知状态 \"Work\""},
      {"work", "lunch", "rest", "午休为自动状态，无需手动切换"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.e.updateConfig([&](SalaryConfig& cfg) { cfg.Mode = c.mode; });
    EXPECT_EQ(f.e.setClock(c.in), c.err) << c.in;
    std::string want = c.stored;
    if (std::string(c.mode) == "study" && want == "rest") want = "studyrest";
    EXPECT_EQ(f.e.dayCopy().Status, want) << c.mode << " " << c.in;
  }
}

// updateConfig tidies what the callback wrote: negative numbers become 0, times are normalised,
// and an unreadable end of lunch comes out as 13:00.
TEST(SalaryConfigChange, RangesAndModeFollow) {
  Fixture f;
  ASSERT_EQ(f.e.setClock("slack"), "");
  f.e.updateConfig([](SalaryConfig& c) {
    c.MonthlyPay = -5;
    c.DailyHours = -1;
    c.OvertimeH = -2;
    c.MonthDays = -3;
    c.OTPay = -4;
    c.LunchStart = " 11:5 ";
    c.LunchEnd = "25:00";
    c.Mode = "study";
  });
  SalaryConfig c = f.e.cfgCopy();
  EXPECT_EQ(c.MonthlyPay, 0);
  EXPECT_EQ(c.DailyHours, 0);
  EXPECT_EQ(c.OvertimeH, 0);
  EXPECT_EQ(c.MonthDays, 0);
  EXPECT_EQ(c.OTPay, 0);
  EXPECT_EQ(c.LunchStart, "11:05");
  EXPECT_EQ(c.LunchEnd, "13:00");
  // The running status follows the mode without a switch by hand: slack becomes study here, and
  // further down studyrest becomes rest.
  EXPECT_EQ(f.e.dayCopy().Status, "study");
  ASSERT_EQ(f.e.setClock("rest"), "");
  f.e.updateConfig([](SalaryConfig& c) { c.Mode = "work"; });
  EXPECT_EQ(f.e.dayCopy().Status, "rest");
}

// The exact bytes of a fresh file, so key order, indentation and the missing final line end all
// count. The since value is 08:00 on the Monday, where a Fixture's clock starts.
const char kDefaultFile[] = R"({
  "config": {
    "mode": "work",
    "daily_hours": 8,
    "overtime_hours": 0,
    "monthly_pay": 0,
    "month_days": 0,
    "has_ot_pay": false,
    "ot_pay": 0,
    "lunch_on": true,
    "lunch_start": "12:00",
    "lunch_end": "13:00"
  },
  "day": {
    "date": "2026-03-02",
    "status": "rest",
    "since": 1772438400000,
    "base_ms": 0,
    "ot_ms": 0,
    "free_ms": 0,
    "rest_ms": 0,
    "lunch_skip": false,
    "prev_status": ""
  }
})";

TEST(SalaryFile, FirstStartWritesDefaults) {
  TempDir dir;
  Fixture f;
  f.e.init(dir.str());
  EXPECT_EQ(readFile(dir.p / "salary.json"), kDefaultFile);
  EXPECT_EQ(f.e.backupPath(), (dir.p / "salary.backup.json").string());
}

// The configuration is kept whatever the date, but the day only if its date is the clock's own. An
// unknown status falls back to rest without losing the counters, as the 5 ms of the third case
// show.
TEST(SalaryFile, LoadRules) {
  struct Case {
    const char* name;
    std::string file;
    const char* mode;    // configuration after the load
    const char* status;  // day status after the load
    double baseMs;
  } cases[] = {
      {"today kept",
       R"({"config":{"mode":"study","daily_hours":2},"day":{"date":"2026-03-02","status":"study","since":1,"base_ms":600000}})",
       "study", "study", 600000},
      {"yesterday dropped",
       R"({"config":{"mode":"work"},"day":{"date":"2026-03-01","status":"work","since":1,"base_ms":600000}})", "work",
       "rest", 0},
      {"unknown status", R"({"day":{"date":"2026-03-02","status":"nap","base_ms":5}})", "work", "rest", 5},
      {"unknown mode keeps defaults",
       R"({"CONFIG":{"mode":"Study","daily_hours":3},"day":{"date":"2026-03-02","status":"slack"}})", "work", "slack",
       0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.p / "salary.json", c.file);
    Fixture f;
    f.e.init(dir.str());
    EXPECT_EQ(f.e.cfgCopy().Mode, c.mode) << c.name;
    SalaryDay d = f.e.dayCopy();
    EXPECT_EQ(d.Status, c.status) << c.name;
    EXPECT_EQ(d.BaseMs, c.baseMs) << c.name;
    // The status runs from the moment of loading, so the file's own since value of 1 does not
    // survive.
    EXPECT_EQ(d.Since, f.now) << c.name;
    // Odd values in a file that parses are replaced one by one; the file is not set aside for
    // them.
    EXPECT_FALSE(fs::exists(dir.p / "salary.json.bad")) << c.name;
  }
  // Keys missing from a file's configuration hold zero, not the defaults.
  TempDir dir;
  writeFile(dir.p / "salary.json", R"({"config":{"mode":"work"}})");
  Fixture f;
  f.e.init(dir.str());
  EXPECT_EQ(f.e.cfgCopy().DailyHours, 0);
  EXPECT_FALSE(f.e.cfgCopy().LunchOn);
}

TEST(SalaryFile, LunchLoadedAfterTheWindowReturnsToWork) {
  TempDir dir;
  writeFile(dir.p / "salary.json",
            R"({"config":{"mode":"work","daily_hours":8,"lunch_on":true,"lunch_start":"12:00","lunch_end":"13:00"},)"
            R"("day":{"date":"2026-03-02","status":"lunch","prev_status":"work"}})");
  Fixture f;
  // The clock must be moved before init, which takes the time of loading from it.
  f.now = at(14, 0);
  f.e.init(dir.str());
  f.now += 1000;
  // Loading leaves the lunch in place; the first tick outside the window ends it and brings back
  // prev_status.
  f.e.tick(f.now);
  EXPECT_EQ(f.e.dayCopy().Status, "work");
}

TEST(SalaryFile, SavedEveryTenthTickAndAtDayChange) {
  TempDir dir;
  Fixture f;
  f.e.init(dir.str());
  std::string first = readFile(dir.p / "salary.json");
  for (int i = 0; i < 9; i++) f.e.tick(f.now += 1000);
  EXPECT_EQ(readFile(dir.p / "salary.json"), first);
  f.e.tick(f.now += 1000);
  std::string tenth = readFile(dir.p / "salary.json");
  EXPECT_NE(tenth, first);
  // Ten resting ticks of 1000 ms each, the tenth included, are in the file it writes.
  EXPECT_NE(tenth.find("\"rest_ms\": 10000,"), std::string::npos);
  f.e.tick(f.now = at(0, 0, 1));  // a new day is saved at once and not counted
  EXPECT_NE(readFile(dir.p / "salary.json").find("\"date\": \"2026-03-03\""), std::string::npos);
  // The tick at midnight does not count toward the next ten, so nine more ticks write nothing and
  // the file still shows 0.
  for (int i = 0; i < 9; i++) f.e.tick(f.now += 1000);
  EXPECT_NE(readFile(dir.p / "salary.json").find("\"rest_ms\": 0,"), std::string::npos);
}

// Unwatched, the ticker sleeps and the seconds are counted when next looked
// at: the day and the file must come out as if every second had ticked; a
// gap too long to walk (the machine slept) counts as one tick at its end.
TEST(SalaryTicks, CaughtUpSecondsEqualTickedOnes) {
  struct Case {
    const char* what;
    int64_t start, gap;
    bool oneTick;
  };
  // Gaps are in milliseconds, and their odd ends check that a part of a second is left uncounted
  // by both engines. The 14 seconds of the third case pass the tenth tick, so a save falls inside
  // the gap.
  const Case cases[] = {
      {"into the lunch window", at(11, 59) + 50000, 25500, false},
      {"across midnight", at(23, 59) + 55000, 12300, false},
      {"a save mid-gap", at(9, 0), 14000, false},
      {"a long sleep", at(9, 0), 3 * kHour + 500, true},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The declarators are evaluated in order, so both paths use the same number and it goes up
    // only after the second.
    fs::path pa = dir.p / std::to_string(n) / "a", pb = dir.p / std::to_string(n++) / "b";
    fs::create_directories(pa);
    fs::create_directories(pb);
    Fixture a, b;
    a.now = b.now = c.start;
    a.e.init(pa.string());
    b.e.init(pb.string());
    for (Fixture* f : {&a, &b}) {
      // 21750 makes 125 an hour, so the comparison of earnings is between real sums and not two
      // zeros.
      f->e.updateConfig([](SalaryConfig& cfg) { cfg.MonthlyPay = 21750; });
      ASSERT_EQ(f->e.setClock("work"), "");
    }
    b.e.beginTicks();
    // Engine a is the reference and is ticked by hand. Engine b gets no tick and has to make up
    // the gap when its snapshot is taken.
    if (c.oneTick) a.e.tick(c.start + c.gap);
    else
      for (int64_t t = c.start + 1000; t <= c.start + c.gap; t += 1000) a.e.tick(t);
    a.now = b.now = c.start + c.gap;
    SalaryToday sa = a.e.snapshot(), sb = b.e.snapshot();
    EXPECT_EQ(sb.Status, sa.Status);
    EXPECT_EQ(sb.Date, sa.Date);
    EXPECT_EQ(sb.Earned, sa.Earned);
    EXPECT_EQ(sb.RestMin, sa.RestMin);
    SalaryDay da = a.e.dayCopy(), db = b.e.dayCopy();
    EXPECT_EQ(db.Since, da.Since);
    EXPECT_EQ(db.PrevStatus, da.PrevStatus);
    // Equal files mean that the catching up also saved at the same tick as the reference, not just
    // that the totals agree.
    EXPECT_EQ(readFile(pb / "salary.json"), readFile(pa / "salary.json"));
    EXPECT_FALSE(b.e.catchUp(b.now));  // nothing is counted twice
  }
}

// Watched with the money still, the ticker wakes only for ticks that change
// what is drawn: going from wake to wake must meet every tick at which a
// counter's whole minute, the status or the date changes when ticking every
// second, and see there what that ticking sees.
TEST(SalaryTicks, LiveWakesMeetEveryDrawnChange) {
  using Drawn = std::tuple<std::string, std::string, int64_t, int64_t, int64_t>;
  // Reduces a snapshot to what the window would show, so that two engines can be compared by what
  // is drawn. Free time below one minute has no row there, hence the -1.
  auto drawn = [](Engine& e) {
    SalaryToday t = e.snapshot();
    // Minutes are rounded half up, so a counter's figure changes at 30 s, 90 s and so on, not on
    // the full minute.
    auto m = [](double v) { return int64_t(std::trunc(v + 0.5)); };
    return Drawn{t.Status, t.Date, m(t.BaseMin + t.OTMin), t.FreeMin >= 1 ? m(t.FreeMin) : -1, m(t.RestMin)};
  };
  struct Case {
    const char* what;
    int64_t start, span;
  };
  // Base full after 108 s, lunch from 12:00 to 12:02, then free time.
  const Case cases[] = {{"base, lunch, free time", at(11, 58) + 43000, 8 * kMin},
                        {"resting across midnight", at(23, 57) + 1000, 5 * kMin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture a, b;
    a.now = b.now = c.start;
    for (Fixture* f : {&a, &b}) {
      f->e.updateConfig([](SalaryConfig& cfg) {
        // 0.03 hours are 108 s. From 11:58:43 there are 77 s of work before noon, so the last 31 s
        // of base come after lunch, and free time follows.
        cfg.DailyHours = 0.03;
        cfg.LunchStart = "12:00";
        cfg.LunchEnd = "12:02";
      });
      if (c.start < at(12, 0)) ASSERT_EQ(f->e.setClock("work"), "");
    }
    std::map<int64_t, Drawn> every;
    std::vector<int64_t> changes;
    Drawn last = drawn(a.e);
    for (int64_t t = c.start + 1000; t <= c.start + c.span; t += 1000) {
      a.e.tick(a.now = t);
      every[t] = drawn(a.e);
      if (every[t] != last) changes.push_back(t);
      last = every[t];
    }
    // Guards against a run in which nothing changes, which would pass without testing anything.
    ASSERT_GT(changes.size(), 4u);
    b.e.beginTicks();
    std::set<int64_t> wakes;
    // Each wake is asked for only after the one before has been caught up, since the next moment
    // depends on the counters reached.
    for (int64_t w; (w = b.e.nextWake(true)) <= c.start + c.span;) {
      b.e.catchUp(b.now = w);
      wakes.insert(w);
      // A wake that is not a whole number of seconds from the start has no entry here; the map
      // then makes an empty one and the comparison fails.
      EXPECT_EQ(drawn(b.e), every[w]) << (w - c.start);
    }
    for (int64_t t : changes) EXPECT_TRUE(wakes.count(t)) << "missed the change " << (t - c.start) << " ms in";
    EXPECT_LT(wakes.size(), every.size() / 4);  // and sleeps between them
  }
}

TEST(SalaryFile, FailedWriteIsLoggedAndCountingGoesOn) {
  TempDir dir;
  Fixture f;
  f.e.init(dir.str());
  fs::remove(dir.p / "salary.json");
  // The entry inside keeps the folder from being empty, so that putting the new file in its place
  // fails.
  fs::create_directories(dir.p / "salary.json" / "x");  // a folder cannot be replaced
  std::string logged;
  hx::LogToFunc([&](std::string_view line) { logged += line; });
  ASSERT_EQ(f.e.setClock("work"), "");
  // The log function writes into a local string, so the log must go elsewhere before that string
  // is gone.
  hx::LogToStderr();
  EXPECT_NE(logged.find("保存 salary.json 失败: "), std::string::npos) << logged;
  EXPECT_EQ(f.e.dayCopy().Status, "work");
}

// Broken syntax, a fraction where a whole number belongs and a list in place of an object are
// treated alike: the bytes are kept under the .bad name and the engine starts from defaults.
TEST(SalaryFile, UnparsableFileIsSetAside) {
  for (const char* bad : {"{not json", R"({"day":{"since":1.5}})", R"({"config":[]})"}) {
    TempDir dir;
    writeFile(dir.p / "salary.json", bad);
    Fixture f;
    f.e.init(dir.str());
    EXPECT_EQ(readFile(dir.p / "salary.json.bad"), bad);
    EXPECT_EQ(readFile(dir.p / "salary.json"), kDefaultFile) << bad;
  }
}

TEST(SalaryReset, BackupThenZero) {
  TempDir dir;
  Fixture f;
  f.e.init(dir.str());
  f.e.updateConfig([](SalaryConfig& c) { c.LunchOn = false; });
  ASSERT_EQ(f.e.setClock("work"), "");
  f.runTo(at(9, 0));
  std::string before = readFile(dir.p / "salary.json");
  // Brings the file up to date with memory, so that the backup can be compared with it byte for
  // byte.
  f.e.saveNow();
  std::string saved = readFile(dir.p / "salary.json");
  std::string backup;
  ASSERT_EQ(f.e.resetDay(&backup), "");
  EXPECT_EQ(backup, (dir.p / "salary.backup.json").string());
  EXPECT_EQ(readFile(backup), saved);
  EXPECT_FALSE(fs::exists(dir.p / "salary.backup.json.tmp"));
  SalaryDay d = f.e.dayCopy();
  EXPECT_EQ(d.BaseMs, 0);
  // The reset clears the counters but does not interrupt the running status.
  EXPECT_EQ(d.Status, "work");
  EXPECT_NE(readFile(dir.p / "salary.json"), saved);
  (void)before;
}

TEST(SalaryReset, FailedBackupKeepsCounters) {
  Fixture f;
  ASSERT_EQ(f.e.setClock("work"), "");
  f.runTo(at(9, 0));
  std::string backup = "unchanged";
  // Without init there is no folder to back up into, and a reset without a backup is refused; the
  // caller's path is then left untouched.
  EXPECT_EQ(f.e.resetDay(&backup), "重置前备份失败，已取消清零：数据目录未初始化，无法备份");
  EXPECT_EQ(backup, "unchanged");

  TempDir dir;
  Fixture g;
  g.e.init(dir.str());
  ASSERT_EQ(g.e.setClock("work"), "");
  g.runTo(at(9, 0));
  fs::create_directories(dir.p / "salary.backup.json" / "x");  // a folder cannot be replaced
  std::string err = g.e.resetDay(&backup);
  // Only the beginning is compared, because the system's own error text follows it.
  EXPECT_EQ(err.rfind("重置前备份失败，已取消清零：替换备份文件失败: ", 0), 0u) << err;
  EXPECT_DOUBLE_EQ(g.e.dayCopy().BaseMs, 60 * kMin);
}

}  // namespace
