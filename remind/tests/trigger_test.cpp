/*
 * Drives the reminder trigger with a hand-set clock and checks what ends up in the alert queue, in
 * the stored records and in the log. Most tests store reminders in a temporary directory, move the
 * clock, run a single scan pass and compare the queued alerts with the expected ones, so no real
 * time has to go by. Each firing also leaves a stamp on the stored reminder, and later passes
 * depend on it, which makes the order of passes within a test significant. Two tests run the real
 * worker thread instead and poll for its result, and two exercise the queue without a store.
 */
#include "remind/trigger.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame/tests/testdir.h"
#include "remind/tests/fakeclock.h"

namespace hx::remind {
namespace {

using hx::testing::TempDir;
using testing::FakeClock;

// The trigger is built on the store and the queue, so it is declared after both and destroyed
// before them. The wake callback captures this, so a Rig has to stay where it was constructed.
struct Rig {
  TempDir dir;
  FakeClock fc;
  AlertQueue q;
  std::unique_ptr<Store> st;
  std::unique_ptr<Trigger> tr;
  int wakes = 0;

  Rig() {
    // The clock is set before the store opens, and tests that do not move it rely on this moment.
    // A five-minute snooze taken straight away, for instance, ends at 08:05.
    fc.set(2025, 3, 12, 8, 0);  // Wednesday
    StoreOptions o;
    o.clock = fc.clock;
    o.trashDir = dir.str();
    o.trashLog = [](std::string_view) {};
    std::string err;
    st = Store::Open(dir.str(), o, &err);
    tr = std::make_unique<Trigger>(*st, q, dir.file("remind.log"));
    q.SetWake([this] { ++wakes; });
  }
  // The title is "t" plus the time and the snooze length is 7 minutes, values that the expected
  // alerts repeat. A failed Add is reported with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  int64_t add(const std::string& time, const std::string& repeat, int64_t lead = 0, int64_t weekday = -1,
              int64_t monthDay = 0) {
    Reminder r;
    EXPECT_EQ(st->Add("t" + time, time, repeat, "note", weekday, monthDay, lead, 7, &r), "");
    return r.ID;
  }
  // Runs a pass at the local time and returns how many alerts it queued.
  size_t passAt(int y, int mo, int d, int h, int mi, int s = 0) {
    fc.set(y, mo, d, h, mi, s);
    // Counting the growth rather than the total lets alerts from earlier passes stay in the queue
    // without upsetting the result.
    size_t before = q.Size();
    tr->ScanOnce();
    return q.Size() - before;
  }
};

TEST(RemindTrigger, DailyFiresOnceInsideItsMinute) {
  Rig r;
  int64_t id = r.add("09:00", "daily");
  // The rows run in order against one reminder. 09:00:15 and 09:00:59 are still inside the due
  // minute and stay quiet only because the 09:00:00 pass has already been recorded.
  struct Pass {
    int h, m, s;
    size_t fired;
  } passes[] = {{8, 59, 59, 0}, {9, 0, 0, 1}, {9, 0, 15, 0}, {9, 0, 59, 0}, {9, 1, 0, 0}};
  for (const Pass& p : passes)
    EXPECT_EQ(r.passAt(2025, 3, 12, p.h, p.m, p.s), p.fired) << p.h << ":" << p.m << ":" << p.s;
  // The stamp has minute precision, while the log line below carries seconds.
  EXPECT_EQ(r.st->Find(id)->LastFired, "2025-03-12 09:00");
  auto a = r.q.TryTake();
  ASSERT_TRUE(a);
  // The time shown is the reminder's own and the final 7 is its snooze length in minutes.
  EXPECT_EQ(*a, (AlertItem{"reminder", id, "t09:00", "note", "09:00", 7}));
  EXPECT_EQ(r.wakes, 1);
  EXPECT_EQ(r.dir.read("remind.log"), "2025-03-12 09:00:00 触发提醒 id=1 标题=\"t09:00\" 重复=daily\r\n");
  // The next day it is due again; a pass that arrives after the minute misses it.
  EXPECT_EQ(r.passAt(2025, 3, 13, 9, 0, 40), 1u);
  EXPECT_EQ(r.passAt(2025, 3, 14, 9, 1, 0), 0u);
}

TEST(RemindTrigger, LeadFiresEarlyAndNotAgainAtTheTime) {
  Rig r;
  // A ten-minute lead moves the due moment from 09:00 to 08:50.
  int64_t id = r.add("09:00", "daily", 10);
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 49, 59), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 50, 10), 1u);
  // The stamp holds the minute of the pass, not the nominal 09:00, and still has to count as
  // today's firing when 09:00 arrives.
  EXPECT_EQ(r.st->Find(id)->LastFired, "2025-03-12 08:50");
  EXPECT_EQ(r.passAt(2025, 3, 12, 9, 0, 0), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 12, 9, 0, 45), 0u);
}

TEST(RemindTrigger, LeadDoesNotReachBackOverMidnight) {
  Rig r;
  // Taken literally, the lead would start at 23:55 the day before. The window is cut at midnight
  // instead, so 23:56 is silent and the first pass of the reminder's own day fires.
  r.add("00:05", "daily", 10);
  EXPECT_EQ(r.passAt(2025, 3, 12, 23, 56), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 13, 0, 0, 10), 1u);
}

TEST(RemindTrigger, MissedOneOffFiresLateButMissedDailyDoesNot) {
  Rig r;
  // Going back two days puts both reminders in the future when they are added and in the past at
  // the pass below.
  r.fc.set(2025, 3, 10, 7, 0);
  int64_t once = r.add("2025-03-10 08:00", "");
  int64_t daily = r.add("07:30", "daily");
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 0, 3), 1u);  // two days later
  EXPECT_EQ(r.q.TryTake()->id, once);
  // The empty stamp shows that the missed 07:30 was skipped, not fired and lost.
  EXPECT_EQ(r.st->Find(daily)->LastFired, "");
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 0, 18), 0u);  // a one-off fires once
  // Changing its moment does not bring it back; only a snooze does.
  ReminderPatch p;
  // The new moment is exactly when the next pass runs, so only the earlier firing can keep that
  // pass quiet.
  p.Time = "2025-03-12 09:00";
  ASSERT_EQ(r.st->Update(once, p, nullptr), "");
  EXPECT_EQ(r.passAt(2025, 3, 12, 9, 0), 0u);
}

TEST(RemindTrigger, WeeklyAndMonthlyDays) {
  Rig r;
  // Weekday 0 is Sunday, a real value that has to survive Add, as the check below confirms.
  int64_t sunday = r.add("08:00", "weekly", 0, 0);
  // Day 31 falls back to the last day of a shorter month: 29 February in 2024, 28 February in 2025
  // and 30 April.
  int64_t last = r.add("08:00", "monthly", 0, -1, 31);
  ASSERT_EQ(r.st->Find(sunday)->Weekday, 0);
  struct Day {
    int y, m, d;
    std::vector<int64_t> fired;
  } days[] = {
      {2024, 2, 28, {}},                               // leap year: not yet
      {2024, 2, 29, {last}},                           // Thursday
      {2024, 3, 3, {sunday}},                          // Sunday
      {2025, 2, 28, {last}},                           // Friday
      {2025, 3, 15, {}},                               // Saturday
      {2025, 3, 16, {sunday}},                         // Sunday
      {2025, 3, 17, {}},                               // Monday
      {2025, 3, 31, {last}},                           // Monday, 31st
      {2025, 4, 29, {}},       {2025, 4, 30, {last}},  // Wednesday, last of April
  };
  for (const Day& d : days) {
    r.passAt(d.y, d.m, d.d, 8, 0, 1);
    // The queue is emptied for each date, so the list holds that day's ids alone, and an
    // unexpected extra alert fails the comparison too.
    std::vector<int64_t> got;
    while (auto a = r.q.TryTake()) got.push_back(a->id);
    EXPECT_EQ(got, d.fired) << d.y << "-" << d.m << "-" << d.d;
  }
}

TEST(RemindTrigger, MonthDayZeroNeverFires) {
  EXPECT_FALSE(occurrenceTime(FakeClock().clock, {}, Reminder{.Time = "08:00", .Repeat = "monthly"}));
  // Hours and minutes need two digits each, so "8:0" gives no occurrence. Nor does 30 February
  // further down, which is not rolled over into March.
  Reminder bad{.Time = "8:0", .Repeat = "daily"};
  EXPECT_FALSE(occurrenceTime(FakeClock().clock, {}, bad));
  EXPECT_FALSE(occurrenceTime(FakeClock().clock, {}, Reminder{.Datetime = "2025-02-30 08:00", .Repeat = "none"}));
}

TEST(RemindTrigger, SnoozeFiresAfterItsMomentEvenForAFiredOneOff) {
  Rig r;
  r.fc.set(2025, 3, 12, 7, 0);
  int64_t once = r.add("2025-03-12 07:30", "none");
  EXPECT_EQ(r.passAt(2025, 3, 12, 7, 30), 1u);
  r.q.TryTake();
  // The snooze counts from the clock's present time, which the last pass left at 07:30, giving
  // 07:40.
  ASSERT_EQ(r.st->Snooze(once, std::chrono::minutes(10)), "");
  EXPECT_EQ(r.st->Find(once)->SnoozedUntil, "2025-03-12 07:40");
  EXPECT_EQ(r.passAt(2025, 3, 12, 7, 39, 59), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 12, 11, 0), 1u);  // long after, still fires
  // Firing uses up the snooze and stamps the minute of the pass, 11:00 rather than 07:40. With the
  // snooze cleared, the pass 15 seconds later finds nothing due.
  EXPECT_EQ(r.st->Find(once)->SnoozedUntil, "");
  EXPECT_EQ(r.st->Find(once)->LastFired, "2025-03-12 11:00");
  EXPECT_EQ(r.passAt(2025, 3, 12, 11, 0, 15), 0u);
}

TEST(RemindTrigger, DisabledAndMutedReminders) {
  Rig r;
  int64_t id = r.add("09:00", "daily");
  ASSERT_EQ(r.st->Snooze(id, std::chrono::minutes(5)), "");  // until 08:05
  ReminderPatch off;
  // Only Enabled is set in the patch; the pending snooze is kept, as the 10:00 pass shows.
  off.Enabled = false;
  ASSERT_EQ(r.st->Update(id, off, nullptr), "");
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 10), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 12, 9, 0), 0u);
  ReminderPatch on;
  on.Enabled = true;
  ASSERT_EQ(r.st->Update(id, on, nullptr), "");
  // The daily 09:00 is long missed by now, so this alert can only come from the 08:05 snooze.
  EXPECT_EQ(r.passAt(2025, 3, 12, 10, 0), 1u);  // the old snooze is still set

  ASSERT_EQ(r.st->Snooze(id, std::chrono::minutes(1)), "");
  // Muting silences the snooze due at 10:31 or earlier today but does not erase it, so it goes off
  // on the next day's first pass.
  ASSERT_EQ(r.st->MuteToday(id), "");
  EXPECT_EQ(r.passAt(2025, 3, 12, 10, 30), 0u);
  EXPECT_EQ(r.passAt(2025, 3, 13, 8, 0), 1u);  // the snooze from yesterday, now unmuted
  // The snooze alert an hour earlier stamped this same day, yet it does not use up the 09:00
  // occurrence.
  EXPECT_EQ(r.passAt(2025, 3, 13, 9, 0), 1u);  // and its own time still comes
}

TEST(RemindTrigger, UnparsableFieldsAffectOnlyTheirReminder) {
  Rig r;
  // The file has to be written before the second store opens on the directory. Reminder 1 has a
  // valid schedule with unreadable snooze and stamp values, which are ignored; 2 has a bad time
  // and 3 a bad date, so neither can come due.
  r.dir.write(
      "reminders.json",
      R"([{"id":1,"title":"a","time":"09:00","repeat":"daily","enabled":true,"snoozed_until":"soon","last_fired":"x"},)"
      R"({"id":2,"title":"b","time":"nine","repeat":"daily","enabled":true},)"
      R"({"id":3,"title":"c","time":"09:00","repeat":"none","datetime":"bad","enabled":true}])");
  StoreOptions o;
  o.clock = r.fc.clock;
  o.trashDir = r.dir.str();
  o.trashLog = [](std::string_view) {};
  std::string err;
  auto st = Store::Open(r.dir.str(), o, &err);
  ASSERT_TRUE(st) << err;
  Trigger t(*st, r.q, "");
  r.fc.set(2025, 3, 12, 9, 0, 5);
  t.ScanOnce();
  ASSERT_EQ(r.q.Size(), 1u);
  EXPECT_EQ(r.q.TryTake()->id, 1);
}

TEST(RemindTrigger, SameDuePassQueuesInStoredOrderAndAFailedRecordQueuesNothing) {
  Rig r;
  int64_t a = r.add("09:00", "daily");
  // 09:01 less one minute of lead is 09:00, so both reminders come due in the same pass.
  int64_t b = r.add("09:01", "daily", 1);
  EXPECT_EQ(r.passAt(2025, 3, 12, 9, 0), 2u);
  EXPECT_EQ(r.q.TryTake()->id, a);
  EXPECT_EQ(r.q.TryTake()->id, b);
  // A copy is taken because the stored record is about to be deleted. Firing that stale copy
  // cannot be recorded, and an alert is queued only once its firing has been recorded.
  Reminder gone = *r.st->Find(a);
  ASSERT_EQ(r.st->SoftDelete(a, nullptr, nullptr), "");
  r.tr->Fire(r.fc.now(), gone);
  EXPECT_EQ(r.q.Size(), 0u);
}

TEST(RemindTrigger, TestAlertChangesNothing) {
  Rig r;
  int64_t id = r.add("09:00", "daily");
  Reminder before = *r.st->Find(id);
  before.SnoozeMin = 0;  // below 1 shows as 10
  r.fc.set(2025, 3, 12, 14, 7, 30);
  r.tr->Test(before);
  // The alert shows the current time, 14:07, instead of the scheduled 09:00.
  EXPECT_EQ(*r.q.TryTake(), (AlertItem{"test", id, "t09:00", "note", "14:07", 10}));
  EXPECT_EQ(r.st->Find(id)->LastFired, "");
  EXPECT_FALSE(r.dir.exists("remind.log"));
}

TEST(RemindAlertQueue, FullQueueDropsTheOldest) {
  AlertQueue q;
  int wakes = 0;
  q.SetWake([&] { ++wakes; });
  // The queue holds 64, so the 65th entry pushes out id 1. Every Enqueue calls the wake callback,
  // including the one that drops an entry.
  for (int i = 1; i <= 65; ++i) q.Enqueue("pomodoro", i, "t", "d", "", 0);
  EXPECT_EQ(wakes, 65);
  EXPECT_EQ(q.Size(), 64u);
  bool visible = false;
  std::vector<int64_t> shown;
  auto show = [&](const AlertItem& a) {
    shown.push_back(a.id);
    visible = true;
  };
  PumpAlerts(
      q, [&] { return visible; }, show);
  PumpAlerts(
      q, [&] { return visible; }, show);  // popup still up: nothing
  ASSERT_EQ(shown, std::vector<int64_t>{2});
  // After id 2 there are 63 alerts left, so the last 7 rounds pump an empty queue and must show
  // nothing.
  for (int i = 0; i < 70; ++i) {
    visible = false;  // dismissed
    PumpAlerts(
        q, [&] { return visible; }, show);
  }
  ASSERT_EQ(shown.size(), 64u);
  EXPECT_EQ(shown.back(), 65);
}

TEST(RemindAlertQueue, ManyProducersOneTaker) {
  AlertQueue q;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&q, t] {
      for (int i = 0; i < 500; ++i) q.Enqueue("test", t * 1000 + i, "", "", "", 0);
    });
  size_t taken = 0;
  // The spin limit ends this loop even if the producers are slow to start. Whatever is left is
  // drained after the join, when nothing more can be added.
  for (int spin = 0; spin < 100000 && taken < 100; ++spin)
    if (q.TryTake()) ++taken;
  for (auto& t : ts) t.join();
  while (q.TryTake()) ++taken;
  // The exact count depends on scheduling. Entries are dropped only when 64 are waiting, so at
  // least 64 get taken, and 2000 is all that was enqueued.
  EXPECT_GE(taken, 64u);
  EXPECT_LE(taken, 2000u);
}

TEST(RemindTrigger, BackgroundLoopScansUntilStopped) {
  Rig r;
  r.add("08:00", "daily");
  r.fc.set(2025, 3, 12, 8, 0, 5);
  r.tr->Start(std::chrono::milliseconds(0), std::chrono::milliseconds(5));
  // Waits up to about two seconds (400 times 5 ms) but leaves as soon as an alert appears. The
  // final count of 1 also shows that repeated scans within the minute do not fire again.
  for (int i = 0; i < 400 && r.q.Size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  r.tr->Stop();
  EXPECT_EQ(r.q.Size(), 1u);
}

// The worker sleeps until the first moment a pass would fire something.
TEST(RemindTrigger, NextDueIsTheFirstMomentAPassWouldFire) {
  Rig r;  // Wednesday 2025-03-12 08:00 local
  auto at = [&](int y, int mo, int d, int h, int mi) {
    Civil c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi;
    return r.fc.clock.fromLocal(c);
  };
  const TimePoint midnight = at(2025, 3, 13, 0, 0);
  EXPECT_FALSE(r.tr->NextDue(r.fc.now()));  // nothing to wait for
  int64_t late = r.add("07:00", "daily");   // today's has gone by
  // With nothing left today the answer is the coming midnight, not 07:00 tomorrow. The search
  // stops at the end of the local day, so the Friday and 20 March reminders below do not change
  // it.
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), midnight);
  r.add("12:00", "weekly", 0, 5);  // Fridays
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), midnight);
  r.add("2025-03-20 10:00", "none");
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), midnight);
  int64_t nine = r.add("09:00", "daily", 10);  // ten minutes' lead
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), at(2025, 3, 12, 8, 50));
  ASSERT_EQ(r.st->Snooze(late, std::chrono::minutes(5)), "");
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), at(2025, 3, 12, 8, 5));
  r.fc.set(2025, 3, 12, 8, 6);
  // An overdue moment is reported as now, never as a time in the past.
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), r.fc.now());  // the snooze is due now
  ASSERT_EQ(r.st->MuteToday(late), "");
  // Muting takes the overdue snooze out of consideration, so the 08:50 lead start is next again.
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), at(2025, 3, 12, 8, 50));
  r.fc.set(2025, 3, 12, 8, 55);
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), r.fc.now());  // inside the lead, not yet fired
  EXPECT_EQ(r.passAt(2025, 3, 12, 8, 55), 1u);
  // The pass recorded the 09:00 reminder as fired, and the other daily is muted, so today has
  // nothing more.
  EXPECT_EQ(r.tr->NextDue(r.fc.now()), midnight);
  ReminderPatch off;
  off.Enabled = false;
  for (int64_t id : {late, nine}) ASSERT_EQ(r.st->Update(id, off, nullptr), "");
  for (const Reminder& x : r.st->List())
    if (x.Enabled) ASSERT_EQ(r.st->Update(x.ID, off, nullptr), "");
  EXPECT_FALSE(r.tr->NextDue(r.fc.now()));  // only disabled ones left
}

TEST(RemindTrigger, TheWorkerSleepsUntilAKickBringsSomethingDue) {
  Rig r;
  r.tr->Start(std::chrono::milliseconds(0), std::chrono::milliseconds(5));
  // Gives the worker time to find the store empty and go to sleep before anything is added.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  r.add("08:00", "daily");
  r.fc.set(2025, 3, 12, 8, 0, 5);
  // The kick comes after both the new reminder and the clock change, so the pass it triggers sees
  // them together.
  r.tr->Kick();  // what the program's change callback does
  for (int i = 0; i < 400 && r.q.Size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  r.tr->Stop();
  EXPECT_EQ(r.q.Size(), 1u);
}

}  // namespace
}  // namespace hx::remind
