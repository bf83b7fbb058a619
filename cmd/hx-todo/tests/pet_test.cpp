/*
 * Checks the pet's hunger and mood, their file pet.json, and the reminders for due to-dos. The
 * tests load a Pet from a temporary folder under a clock fixed at kNow, move it on with decayTick,
 * an awake-time source or care calls, then read the gauges or the saved file. Two tests hold up
 * the disk, one with a hook before the write and one with an open file handle, to check the order
 * and retrying of writes. The last ones cover dueReminders over a Store and a Pet, and the size
 * limit of RemindQueue.
 */
#include "pet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "frame/tests/testdir.h"
#include "remindq.h"

using namespace hx::todo;
using hx::testing::TempDir;
using namespace std::chrono;

namespace {

// 2026-11-01 09:30:00 +08:00.
const hx::remind::TimePoint kNow = hx::remind::TimePoint(seconds(1793496600));

// The clock's lambda captures this, so the fixture must stay in place and outlive the Pet loaded
// from it. Changing now moves the time of a Pet that is already loaded.
struct Fixture {
  TempDir dir;
  hx::remind::TimePoint now = kNow;
  hx::remind::Clock clock() {
    return hx::remind::FixedZoneClock(8 * 3600, [this] { return now; });
  }
  std::unique_ptr<Pet> load(bool fast = false) {
    std::string err;
    auto p = Pet::Load(dir.str(), fast, clock(), &err);
    EXPECT_TRUE(p) << err;
    return p;
  }
  void file(double hunger, double mood, const std::string& lastSeen) {
    dir.write("pet.json", hx::Format("{\"hunger\": %v, \"mood\": %v, \"last_seen\": %q}", hunger, mood, lastSeen));
  }
};

}  // namespace

TEST(Pet, FirstStartDefaults) {
  Fixture f;
  auto p = f.load();
  EXPECT_EQ(hx::json::Write(p->snapshot()),
            R"({"docked":"","hunger":100,"mood":70,"state":"happy","state_text":"开心","visible":true})");
  // Loading writes nothing; the file first appears with a save.
  EXPECT_FALSE(f.dir.exists("pet.json"));
}

TEST(Pet, TimeAwayAndClamping) {
  // Hunger falls 100 points in three hours, so 90 minutes cost 50. A last_seen in the future or
  // one that does not parse costs nothing, and stored gauges are brought into 0 to 100. Mood is
  // not charged for time away, even in the first row, where hunger reaches 0.
  struct Case {
    double hunger, mood;
    std::string lastSeen;
    double wantHunger, wantMood;
  } cases[] = {
      {100, 40, "2026-11-01T03:30:00+08:00", 0, 40},   // 6 hours away: 200 points, clamped
      {100, 40, "2026-11-01T08:00:00+08:00", 50, 40},  // 90 minutes: 50 points
      {80, 40, "2026-11-01T10:30:00+08:00", 80, 40},   // in the future
      {80, 40, "yesterday", 80, 40},
      {150, -5, "", 100, 0},
      {-5, 150, "", 0, 100},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.file(c.hunger, c.mood, c.lastSeen);
    auto p = f.load(true);  // time away is charged at the normal rate even when fast
    EXPECT_NEAR(p->hunger(), c.wantHunger, 1e-9) << c.lastSeen;
    EXPECT_EQ(p->mood(), c.wantMood);
  }
}

TEST(Pet, WrongKindOfOneKeyLeavesTheOthers) {
  Fixture f;
  // "full" is no number, so hunger takes its default of 100 while mood is still read. Among the
  // reminders, the bad entry 4 is dropped and 3 is kept.
  f.dir.write("pet.json", R"({"hunger": "full", "mood": 12, "reminders": {"3": "2026-11-01", "4": 5}})");
  auto p = f.load();
  EXPECT_EQ(p->hunger(), 100);
  EXPECT_EQ(p->mood(), 12);
  EXPECT_EQ(p->remindedOn(3), "2026-11-01");
  EXPECT_EQ(p->remindedOn(4), "");
}

TEST(Pet, StateWords) {
  // The state comes from the exact hunger and the shown number is rounded to one decimal, so the
  // two can seem to disagree: 60.01 shows 60 and is happy, 59.95 also shows 60 but is calm. Both
  // 60 and 30 themselves count as calm.
  struct Case {
    double hunger;
    std::string state, text;
    double shown;
  } cases[] = {
      {60.01, "happy", "开心", 60}, {60, "calm", "平静", 60},      {59.95, "calm", "平静", 60},
      {30, "calm", "平静", 30},     {29.99, "hungry", "饿啦", 30}, {29.94, "hungry", "饿啦", 29.9},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.file(c.hunger, 0, "");
    auto s = f.load()->snapshot();
    EXPECT_EQ(s["state"], c.state) << c.hunger;
    EXPECT_EQ(s["state_text"], c.text);
    EXPECT_EQ(s["hunger"].get<double>(), c.shown);
  }
}

TEST(Pet, DecayAndCare) {
  Fixture f;
  f.file(30, 70, "");
  auto p = f.load();
  p->decayTick(0);  // exactly 30: the mood holds
  EXPECT_EQ(p->hunger(), 30);
  EXPECT_EQ(p->mood(), 70);
  // At the normal rate 0.108 s costs 0.001 hunger, giving 29.999. Mood then falls for the whole
  // tick: 0.108 * 0.5 = 0.054.
  p->decayTick(0.108);  // just below 30: the mood falls 0.5 a second
  EXPECT_NEAR(p->mood(), 70 - 0.054, 1e-9);
  p->decayTick(1e6);
  EXPECT_EQ(p->hunger(), 0);
  EXPECT_EQ(p->mood(), 0);

  // Fast mode takes 10 points of hunger a second, so one second leaves 90 of the default 100.
  Fixture fast;
  auto q = fast.load(true);
  q->decayTick(1);
  EXPECT_EQ(q->hunger(), 90);

  Fixture fed;
  fed.file(80, 95, "");
  auto r = fed.load();
  EXPECT_EQ(r->feed("milk"), "");
  EXPECT_EQ(r->hunger(), 100);
  EXPECT_EQ(r->mood(), 100);
  // feed() writes the file itself; save() is not called here.
  auto saved = hx::json::Parse(fed.dir.read("pet.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(hx::json::Write(*saved),
            R"({"hunger":100,"mood":100,"last_seen":"2026-11-01T09:30:00+08:00","reminders":{}})");
  // Food names are matched exactly, so "Fish" with a capital is refused, and the error quotes what
  // came in.
  for (std::string bad : {"Fish", "", "cake"})
    EXPECT_EQ(r->feed(bad), "食物仅支持 fish(小鱼干) / cookie(小饼干) / milk(牛奶)，收到: " + hx::Quote(bad));
  r->petting();
  EXPECT_EQ(r->mood(), 100);
}

// Hidden, the window stops ticking: the gauges still fall with the awake
// time, charged by whatever reads or changes them, and only once.
TEST(Pet, PausedClockChargesAwakeTime) {
  Fixture f;
  double awake = 100;
  auto p = f.load(true);
  // The source is read at each charge, so adding to awake lets time pass without a tick. At the
  // fast rate 2 seconds cost 20 points, and the second read finds nothing new to charge.
  p->setAwakeSource([&] { return awake; });
  p->pauseClock();
  awake += 2;
  EXPECT_EQ(p->hunger(), 80);
  EXPECT_EQ(p->hunger(), 80);
  awake += 1;
  EXPECT_EQ(p->snapshot()["hunger"].get<double>(), 70);
  awake += 1;
  EXPECT_EQ(p->feed("fish"), "");  // 60 first, then fed
  EXPECT_EQ(p->hunger(), 90);
  awake += 0.5;
  // save() charges the pending half second before writing: 90 - 5 = 85.
  p->save();
  EXPECT_NE(f.dir.read("pet.json").find("\"hunger\": 85"), std::string::npos) << f.dir.read("pet.json");
  awake += 0.5;
  // Resuming charges the rest of the pause, another 5 points, before ticks take over.
  p->resumeClock();
  EXPECT_EQ(p->hunger(), 80);
  awake += 5;  // ticking again: only decayTick charges
  EXPECT_EQ(p->hunger(), 80);
  p->decayTick(1);
  EXPECT_EQ(p->hunger(), 70);
  p->pauseClock();
  p->pauseClock();  // a second pause does not move the mark back
  awake += 1;
  p->resumeClock();
  EXPECT_EQ(p->hunger(), 60);
}

TEST(Pet, RemindedDays) {
  Fixture f;
  auto p = f.load();
  // A negative id is ignored and causes no write.
  p->markReminded(-1);
  EXPECT_FALSE(f.dir.exists("pet.json"));
  EXPECT_EQ(p->remindedOn(7), "");
  p->markReminded(12);
  p->markReminded(7);
  EXPECT_EQ(p->remindedOn(7), "2026-11-01");
  std::string text = f.dir.read("pet.json");
  // The ids are JSON keys and are sorted as text, so "12" comes before "7".
  EXPECT_NE(text.find("\"reminders\": {\n    \"12\": \"2026-11-01\",\n    \"7\": \"2026-11-01\"\n  }"),
            std::string::npos)
      << text;
}

TEST(Pet, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
  Fixture f;
  f.dir.write("pet.json", "{not json");
  auto p = f.load();
  EXPECT_EQ(p->hunger(), 100);
  // The first save replaces pet.json, so the unparsable bytes must have been copied to
  // pet.json.bad by then.
  p->save();
  EXPECT_EQ(f.dir.read("pet.json.bad"), "{not json");
  EXPECT_TRUE(hx::json::Parse(f.dir.read("pet.json")));
}

// The UI thread's writes go to the background; the record stays free while the
// disk is slow, the newest record reaches the file, and a write of the moment
// waits for the one in flight and is not overwritten by it.
TEST(Pet, BackgroundWritesNeitherWaitNorLoseTheNewest) {
  Fixture f;
  auto p = f.load();
  struct Disk {  // the next write hangs until let go
    std::promise<void> entered, go;
  };
  // Guards disk, which the hook reads on whichever thread is writing while the test sets it from
  // its own.
  std::mutex mu;
  auto disk = std::make_shared<Disk>();
  std::atomic<int> writes = 0;
  p->setBeforeWrite([&] {
    writes++;
    std::shared_ptr<Disk> d;
    {
      std::lock_guard lk(mu);
      // Taking the gate out makes it stop one write only; later writes find null and pass. The
      // wait below happens outside the lock, so mu stays free meanwhile.
      d = std::exchange(disk, nullptr);
    }
    if (!d) return;
    d->entered.set_value();
    d->go.get_future().wait();
  });
  // Kept before the write starts, because the hook empties disk and the test still needs the
  // promises to release it.
  auto hang = disk;
  p->markReminded(7, Write::Background);
  // Returns once the background write is inside the hook, so what follows surely runs while it
  // hangs.
  hang->entered.get_future().wait();
  // Runs on another thread so that the time limit below can tell a blocked call from a quick one.
  // All three calls must finish while the first write is still held.
  auto others = std::async(std::launch::async, [&] {
    p->markReminded(8, Write::Background);
    p->decayTick(1);
    return p->remindedOn(8);
  });
  ASSERT_EQ(others.wait_for(seconds(5)), std::future_status::ready) << "a caller waited on the disk";
  EXPECT_EQ(others.get(), "2026-11-01");
  auto holds = [&](const std::string& key) { return f.dir.read("pet.json").find(key) != std::string::npos; };
  EXPECT_FALSE(f.dir.exists("pet.json"));
  hang->go.set_value();
  for (int i = 0; i < 3000 && !holds("\"8\""); i++) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(holds("\"7\"") && holds("\"8\"")) << f.dir.read("pet.json");
  EXPECT_EQ(writes, 2);  // 7's record, then the one with 8 that waited

  {
    std::lock_guard lk(mu);
    hang = disk = std::make_shared<Disk>();
  }
  p->markReminded(9, Write::Background);
  hang->entered.get_future().wait();
  // feed() writes before it returns, so it has to wait for the held write of 9. Still pending
  // after 200 ms shows that it does.
  auto fed = std::async(std::launch::async, [&] { return p->feed("fish"); });
  EXPECT_EQ(fed.wait_for(milliseconds(200)), std::future_status::timeout) << "two writes at once";
  hang->go.set_value();
  EXPECT_EQ(fed.get(), "");
  auto saved = hx::json::Parse(f.dir.read("pet.json"));
  ASSERT_TRUE(saved);
  // Fish adds 10 to the default mood of 70. Finding both this and the mark for 9 shows that the
  // older record did not replace the newer one.
  EXPECT_EQ((*saved)["mood"], 80);
  EXPECT_TRUE(holds("\"9\""));
  EXPECT_EQ(writes, 4);
}

// While another program holds pet.json open, the rename over it is refused:
// the newest record reaches the file once it lets go, written at once or in
// the background.
TEST(Pet, AWriteRefusedWhileTheFileIsHeldIsTriedAgain) {
  for (Write w : {Write::Now, Write::Background}) {
    SCOPED_TRACE(w == Write::Now ? "now" : "background");
    Fixture f;
    auto p = f.load();
    // Makes the file exist, so that there is something to hold open.
    p->save();
    // FILE_SHARE_DELETE is left out on purpose: without it Windows refuses a rename over the file
    // until the handle is closed.
    HANDLE h = CreateFileW(hx::Widen(f.dir.file("pet.json")).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle is closed from another thread because, with Write::Now, markReminded keeps this
    // one busy retrying.
    auto letGo = std::async(std::launch::async, [h] {
      std::this_thread::sleep_for(milliseconds(150));
      CloseHandle(h);
    });
    p->markReminded(5, w);
    letGo.wait();
    // Polls for up to ten seconds in the background case only; a write of the moment must be in
    // the file already.
    for (int i = 0; i < 1000 && w == Write::Background && f.dir.read("pet.json").find("\"5\"") == std::string::npos;
         i++)
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_NE(f.dir.read("pet.json").find("\"5\""), std::string::npos) << f.dir.read("pet.json");
    EXPECT_FALSE(f.dir.exists("pet.json.tmp"));
  }
}

TEST(Reminders, DueLinesAndDayMarks) {
  TempDir dir;
  hx::remind::TimePoint now = kNow;
  StoreOptions o;
  o.clock = hx::remind::FixedZoneClock(8 * 3600, [&] { return now; });
  std::string err;
  auto s = Store::Open(dir.str(), o, &err);
  auto p = Pet::Load(dir.str(), false, o.clock, &err);
  ASSERT_TRUE(s && p);
  ASSERT_EQ(s->Add("no-due", "", "", "", true, {}, nullptr), "");
  ASSERT_EQ(s->Add("tomorrow", "", "", "2026-11-02", false, {}, nullptr), "");
  ASSERT_EQ(s->Add("today", "", "high", "2026-11-01", false, {}, nullptr), "");
  ASSERT_EQ(s->Add("late", "", "", "2026-10-30", false, {}, nullptr), "");
  ASSERT_EQ(s->Add("done-late", "", "", "2026-10-30", false, {}, nullptr), "");
  // Ids count up from 1 in the order added, so 5 is "done-late". It, the item without a date and
  // the one due tomorrow are left out, which leaves two.
  ASSERT_EQ(s->Toggle(5, nullptr), "");
  auto items = dueReminders(*s, *p);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{items[0].title, items[0].due, items[1].title, items[1].due}),
            (std::vector<std::string>{"today", "今天到期", "late", "到期 2026-10-30（已逾期）"}));
  p->markReminded(3);
  ASSERT_EQ(dueReminders(*s, *p).size(), 1u);
  // The mark for 3 carries yesterday's date and no longer matches. "tomorrow" is now due as well,
  // so with "late" there are three.
  now += hours(24);  // the next day it is reminded again, as overdue
  items = dueReminders(*s, *p);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].due, "到期 2026-11-01（已逾期）");
}

TEST(Reminders, FullQueueDropsTheOldest) {
  RemindQueue q;
  // 65 pushes into 64 places lose id 1, so the first one popped is 2.
  for (int i = 1; i <= 65; i++) q.push({i, "t", "d"});
  EXPECT_EQ(q.size(), 64u);
  EXPECT_EQ(q.tryPop()->id, 2);
}
