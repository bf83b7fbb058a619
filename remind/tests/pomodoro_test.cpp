/*
 * Drives the pomodoro timer with a clock that moves only when a test moves it, so a phase ends
 * exactly when wanted. A test gives commands, advances the clock and calls Tick(), which is where
 * a phase past its deadline gives way to the next. Results are read from three places: the
 * snapshot, the alerts put in the queue, and the day count and lengths saved in "pom.json".
 * Loading again on the same folder plays a restart of the program. The last two tests use the
 * background ticker instead of calling Tick() and wait in real time.
 */
#include "remind/pomodoro.h"

#include <gtest/gtest.h>

#include "frame/log.h"
#include "frame/text.h"
#include "frame/tests/testdir.h"
#include "remind/tests/fakeclock.h"

namespace hx::remind {
namespace {

using hx::testing::TempDir;
using testing::FakeClock;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the timer goes before the queue, clock and folder it
// was loaded with. Keep it last.
struct Rig {
  TempDir dir;
  FakeClock fc;
  AlertQueue q;
  std::unique_ptr<Pomodoro> p;

  explicit Rig(Duration work = 25min, Duration brk = 5min) {
    // The time must be set before loading, so that the timer starts out on the right day.
    fc.set(2025, 3, 12, 10, 0);
    load(work, brk);
  }
  void load(Duration work = 25min, Duration brk = 5min) {
    PomodoroOptions o;
    // Copies of the clock share one time point, so moving fc later also moves the timer's time.
    o.clock = fc.clock;
    // Stands in for the program's minute check, whose rules are tested with it.
    o.validateMinutes = [](double m) { return m == 0.3 ? std::string("时长应在范围内") : std::string(); };
    p = Pomodoro::Load(dir.str(), work, brk, q, o);
  }
  json::Value snap() { return p->Snapshot(); }
  std::string state() { return snap()["state"].get<std::string>(); }
  // Empties the queue, so each call returns only the alerts raised since the last one. The fields
  // that are the same for all phases are checked on the way.
  std::vector<std::string> details() {
    std::vector<std::string> out;
    while (auto a = q.TryTake()) {
      EXPECT_EQ(a->kind, "pomodoro");
      EXPECT_EQ(a->title, "番茄钟");
      EXPECT_EQ(a->when, "");
      EXPECT_EQ(a->snoozeMin, 0);
      out.push_back(a->detail);
    }
    return out;
  }
};

// A command that took effect stays in effect when "pom.json" cannot be
// written; the reason goes to the log.
TEST(RemindPomodoro, AFailedSaveIsLoggedAndTheTimerRunsOn) {
  Rig r;
  // A directory under the temporary file's name makes opening that file fail, and with it each
  // save.
  ASSERT_TRUE(CreateDirectoryW(hx::Widen(r.dir.file("pom.json.tmp")).c_str(), nullptr));
  std::vector<std::string> lines;
  hx::LogToFunc([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(r.p->Start(), "");
  r.fc.advance(25min);
  r.p->Tick();
  // The sink holds a reference to the local lines, so it must be replaced before the test ends.
  hx::LogToStderr();
  EXPECT_EQ(r.state(), "休息");
  EXPECT_EQ(r.snap()["today_done"], 1);
  // One failed save from Start() and one from the end of the work phase.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines)
    EXPECT_NE(l.find("保存番茄钟数据失败: 写入临时文件失败: open "), std::string::npos) << l;
}

TEST(RemindPomodoro, PhasesAlternateAtTheirDeadlines) {
  Rig r;
  ASSERT_EQ(r.p->Start(), "");
  EXPECT_EQ(r.state(), "工作");
  EXPECT_TRUE(r.details().empty());  // starting raises no alert
  // One nanosecond before the deadline nothing may change; the next one ends the phase.
  r.fc.advance(25min - 1ns);
  r.p->Tick();
  EXPECT_EQ(r.state(), "工作");
  r.fc.advance(1ns);
  r.p->Tick();
  auto s = r.snap();
  EXPECT_EQ(s["state"], "休息");
  EXPECT_EQ(s["phase"], "break");
  EXPECT_EQ(s["today_done"], 1);
  EXPECT_EQ(s["remaining_sec"], 300);
  EXPECT_EQ(r.dir.read("pom.json"),
            "{\n  \"date\": \"2025-03-12\",\n  \"today_done\": 1,\n  \"work_min\": 25,\n  \"break_min\": 5\n}");
  EXPECT_EQ(r.details(), std::vector<std::string>{"工作结束，休息 5 分钟，起来走走"});
  r.fc.advance(5min);
  r.p->Tick();
  EXPECT_EQ(r.state(), "工作");
  EXPECT_EQ(r.details(), std::vector<std::string>{"休息结束，开始工作，保持专注"});
  EXPECT_EQ(r.snap()["today_done"], 1);
}

TEST(RemindPomodoro, PauseFreezesAndResumeContinues) {
  Rig r;
  ASSERT_EQ(r.p->Start(), "");
  // Leaves 90.4 s, which the snapshot rounds up to 91. The hour spent paused takes nothing off.
  r.fc.advance(25min - 90400ms);
  ASSERT_EQ(r.p->Pause(), "");
  r.fc.advance(1h);
  r.p->Tick();
  auto s = r.snap();
  EXPECT_EQ(s["state"], "暂停");
  EXPECT_EQ(s["phase"], "work");
  EXPECT_EQ(s["remaining_sec"], 91);
  ASSERT_EQ(r.p->Resume(), "");
  EXPECT_EQ(r.state(), "工作");
  // 0.1 s is left and still shows as 1, so a running phase does not read 0 before its end.
  r.fc.advance(90300ms);
  r.p->Tick();
  EXPECT_EQ(r.state(), "工作");
  EXPECT_EQ(r.snap()["remaining_sec"], 1);
  r.fc.advance(100ms);
  r.p->Tick();
  EXPECT_EQ(r.state(), "休息");
}

// The steps run on one timer and each depends on the state left by those before it, so their order
// matters. A refused command changes nothing, and its message names the current state. Reset is
// accepted even when idle.
TEST(RemindPomodoro, CommandsRefusedInTheWrongState) {
  Rig r;
  struct Step {
    std::function<std::string(Pomodoro&)> cmd;
    const char* err;
  } steps[] = {
      {&Pomodoro::Pause, "番茄钟未在计时（当前：空闲），无法暂停"},
      {&Pomodoro::Resume, "番茄钟未处于暂停（当前：空闲）"},
      {&Pomodoro::Skip, "番茄钟未在计时（当前：空闲），无法跳过"},
      {&Pomodoro::Start, ""},
      {&Pomodoro::Start, "番茄钟已在进行中（工作），可先暂停或重置"},
      {&Pomodoro::Resume, "番茄钟未处于暂停（当前：工作）"},
      {&Pomodoro::Pause, ""},
      {&Pomodoro::Start, "番茄钟已暂停，请用 resume 继续或 reset 重置"},
      {&Pomodoro::Pause, "番茄钟未在计时（当前：暂停），无法暂停"},
      {&Pomodoro::Skip, "番茄钟未在计时（当前：暂停），无法跳过"},
      {&Pomodoro::Reset, ""},
      {&Pomodoro::Reset, ""},
  };
  for (const Step& s : steps) EXPECT_EQ(s.cmd(*r.p), s.err);
  auto snap = r.snap();
  EXPECT_EQ(snap["state"], "空闲");
  EXPECT_EQ(snap["phase"], "");
  EXPECT_EQ(snap["remaining_sec"], 0);
}

TEST(RemindPomodoro, SkipDoesNotCount) {
  Rig r;
  ASSERT_EQ(r.p->Start(), "");
  ASSERT_EQ(r.p->Skip(), "");
  auto s = r.snap();
  EXPECT_EQ(s["state"], "休息");
  EXPECT_EQ(s["today_done"], 0);
  EXPECT_EQ(s["remaining_sec"], 300);
  ASSERT_EQ(r.p->Skip(), "");
  EXPECT_EQ(r.state(), "工作");
  // Only a skipped work phase has a text of its own; a skipped break reads like one that ran out.
  EXPECT_EQ(r.details(), (std::vector<std::string>{"已跳过本番茄，休息 5 分钟", "休息结束，开始工作，保持专注"}));
}

// New lengths act by state: at once when idle, from the next phase when running, and when paused
// by starting the current phase over at its full new length.
TEST(RemindPomodoro, NewLengthsByState) {
  Rig r;
  std::string msg;
  ASSERT_EQ(r.p->SetDurations(30min, 90s, &msg), "");
  EXPECT_EQ(msg, "已即时生效");
  EXPECT_EQ(r.p->currentWorkDur(), 30min);
  ASSERT_EQ(r.p->Start(), "");
  r.fc.advance(30min);
  r.p->Tick();  // break of 90 s begins
  EXPECT_EQ(r.details(), std::vector<std::string>{"工作结束，休息 1 分 30 秒，起来走走"});
  ASSERT_EQ(r.p->SetDurations(1min, 10min, &msg), "");
  EXPECT_EQ(msg, "已保存：下一个阶段生效（当前阶段不打断）");
  EXPECT_EQ(r.snap()["remaining_sec"], 90);  // the break keeps its end
  r.fc.advance(90s);
  r.p->Tick();
  EXPECT_EQ(r.snap()["remaining_sec"], 60);  // next work uses the new length
  r.fc.advance(20s);
  ASSERT_EQ(r.p->Pause(), "");
  ASSERT_EQ(r.p->SetDurations(2min, 10min, &msg), "");
  EXPECT_EQ(msg, "已即时生效（暂停阶段已按新时长重置）");
  auto s = r.snap();
  // 40 s of the one-minute phase were left at the pause, but the phase now has the full 2 minutes.
  EXPECT_EQ(s["remaining_sec"], 120);
  EXPECT_EQ(s["work_min"], 2);
  EXPECT_EQ(s["break_min"], 10);
  EXPECT_NE(r.dir.read("pom.json").find("\"work_min\": 2,"), std::string::npos);
}

TEST(RemindPomodoro, RefusedLengthsChangeNothing) {
  Rig r;
  std::string msg;
  // 18 s is 0.3 minutes, the one value the rig's check refuses.
  EXPECT_EQ(r.p->SetDurations(18s, 5min, &msg), "工作时长无效：时长应在范围内");
  EXPECT_EQ(r.p->SetDurations(25min, 18s, &msg), "休息时长无效：时长应在范围内");
  EXPECT_EQ(r.p->currentWorkDur(), 25min);
  EXPECT_EQ(r.snap()["break_min"], 5);
  EXPECT_FALSE(r.dir.exists("pom.json"));
}

TEST(RemindPomodoro, DayCountFromTheFileAndNewDays) {
  Rig r;
  r.dir.write("pom.json", R"({"date":"2025-03-11","today_done":4,"work_min":30,"break_min":10})");
  r.load();
  // The file's count of 4 belongs to the day before, so today starts at 0; the file itself changes
  // only with the next save.
  EXPECT_EQ(r.snap()["today_done"], 0);
  EXPECT_NE(r.dir.read("pom.json").find("2025-03-11"), std::string::npos);  // nothing written yet
  ASSERT_EQ(r.p->Start(), "");
  EXPECT_NE(r.dir.read("pom.json").find("\"date\": \"2025-03-12\",\n  \"today_done\": 0,"), std::string::npos);
  r.dir.write("pom.json", R"({"date":"2025-03-12","today_done":4,"work_min":30,"break_min":10})");
  r.load();
  EXPECT_EQ(r.snap()["today_done"], 4);
  auto cfg = pomConfigFromFile(r.dir.str());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->workMin, 30);
  EXPECT_EQ(cfg->breakMin, 10);
  // Lengths too small and too large, broken JSON and a number given as text: each gives no
  // configuration at all rather than a part of one.
  for (const char* bad : {R"({"work_min":0.4,"break_min":10})", R"({"work_min":25,"break_min":181})", "{",
                          R"({"work_min":"25","break_min":5})"}) {
    r.dir.write("pom.json", bad);
    EXPECT_FALSE(pomConfigFromFile(r.dir.str())) << bad;
  }
  EXPECT_FALSE(pomConfigFromFile(r.dir.str() + "\\missing"));
}

TEST(RemindPomodoro, WorkEndingAfterMidnightCountsForTheNewDay) {
  Rig r;
  r.dir.write("pom.json", R"({"date":"2025-03-12","today_done":3,"work_min":25,"break_min":5})");
  r.fc.set(2025, 3, 12, 23, 50);
  r.load();
  ASSERT_EQ(r.p->Start(), "");
  // Exactly 25 minutes after the start at 23:50. The 3 of the old day must not be carried over, so
  // the count is 1 and not 4.
  r.fc.set(2025, 3, 13, 0, 15);  // no snapshot or start since midnight
  r.p->Tick();
  EXPECT_EQ(r.snap()["today_done"], 1);
  EXPECT_NE(r.dir.read("pom.json").find("\"date\": \"2025-03-13\",\n  \"today_done\": 1,"), std::string::npos);
}

TEST(RemindPomodoro, UndecodableFileCountsZeroAndIsKeptAsBad) {
  Rig r;
  r.dir.write("pom.json", "{oops");
  r.load();
  EXPECT_EQ(r.snap()["today_done"], 0);
  // Loading leaves the unreadable file in place; it is set aside as ".bad" only when the first
  // save is about to replace it.
  EXPECT_EQ(r.dir.read("pom.json"), "{oops");
  ASSERT_EQ(r.p->Start(), "");
  EXPECT_EQ(r.dir.read("pom.json.bad"), "{oops");
  EXPECT_NE(r.dir.read("pom.json").find("\"today_done\": 0"), std::string::npos);
}

TEST(RemindPomodoro, SnapshotKeysAreSortedAndHalfMinutesStayFractional) {
  Rig r(30s, 90s);
  EXPECT_EQ(json::Write(r.snap()),
            R"({"break_min":1.5,"phase":"","remaining_sec":0,"state":"空闲","today_done":0,"work_min":0.5})");
}

TEST(RemindPomodoro, BackgroundTickerEndsAPhase) {
  Rig r(30s, 5min);
  ASSERT_EQ(r.p->Start(), "");
  r.fc.advance(30s);
  r.p->StartTick();
  // The phase is already due, so only the worker's reaction takes real time. The wait ends with
  // the first alert, or after about 2 s.
  for (int i = 0; i < 200 && r.q.Size() == 0; ++i) std::this_thread::sleep_for(10ms);
  r.p->StopTick();
  EXPECT_EQ(r.state(), "休息");
}

// The worker sleeps while the timer is idle; a phase started afterwards is
// noticed and ends at its deadline.
TEST(RemindPomodoro, BackgroundTickerFollowsACommandGivenAfterItStarted) {
  Rig r(1s, 5min);
  r.p->StartTick();
  // Real time for the worker to go to sleep before the command arrives.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(r.p->Start(), "");
  // Moving the fake clock wakes nobody, so the worker must look at the time again by itself.
  r.fc.advance(1s);
  for (int i = 0; i < 300 && r.q.Size() == 0; ++i) std::this_thread::sleep_for(10ms);
  r.p->StopTick();
  EXPECT_EQ(r.state(), "休息");
  EXPECT_EQ(r.snap()["today_done"], 1);
}

}  // namespace
}  // namespace hx::remind
