/*
 * Checks the reminder list on disk together with its trash: opening, adding, patching, deleting,
 * restoring and the numbering of ids. A Fixture gives each test a temporary folder, a clock moved
 * by hand and a captured log; opening a second store on the same folder plays the part of a
 * restart. Changes report errors as text, with an empty string for success, and a failed one must
 * leave the list as it was. Several tests run both the hub form and the standalone form, which
 * differ in their texts and in the exact moment a trash entry expires.
 */
#include "remind/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "frame/tests/testdir.h"
#include "remind/tests/fakeclock.h"

namespace hx::remind {
namespace {

using hx::testing::TempDir;
using testing::FakeClock;

// Shared setup for the tests. Stores opened from it log into its log member, so they must be
// closed before the Fixture goes; declaring the store after the Fixture takes care of that.
struct Fixture {
  TempDir dir;
  FakeClock fc;
  std::vector<std::string> log;
  // Read by opts(), so it has to be set before open() is called.
  bool standalone = false;

  // Weekday 3 and day 12 in the expected values below come from this date.
  Fixture() { fc.set(2025, 3, 12, 9, 0); }  // a Wednesday
  StoreOptions opts() {
    StoreOptions o;
    o.clock = fc.clock;
    o.standalone = standalone;
    o.trashDir = dir.str();
    o.trashLog = [this](std::string_view m) { log.emplace_back(m); };
    return o;
  }
  // Can be called repeatedly on the same folder, which reloads whatever the earlier store saved. A
  // failed open is recorded and gives back null.
  std::unique_ptr<Store> open() {
    std::string err;
    auto s = Store::Open(dir.str(), opts(), &err);
    EXPECT_TRUE(s) << err;
    return s;
  }
  // Adds the titles in a store of its own, deletes them in order `gap` apart and
  // closes the store again.
  void deleteInTurn(std::initializer_list<const char*> titles, std::chrono::hours gap) {
    auto s = open();
    for (const char* t : titles) add(*s, t);
    // Counts on the folder being empty at first, so that the titles get the ids 1, 2, 3 and so on.
    for (size_t id = 1; id <= titles.size(); ++id) {
      // The clock moves only between deletions, so it ends at the time of the last one, and
      // callers count an entry's age from there.
      if (id > 1) fc.advance(gap);
      ASSERT_EQ(s->SoftDelete(int64_t(id), nullptr, nullptr), "");
    }
  }
  // Weekday -1 and month day 0 mean "not given", and an empty repeat lets the form of the time
  // decide, so the default here is a daily reminder.
  Reminder add(Store& s, const std::string& title, const std::string& time = "08:00", const std::string& repeat = "") {
    Reminder r;
    EXPECT_EQ(s.AddFull(title, time, repeat, "", -1, 0, &r), "");
    return r;
  }
};

// The titles in list order, so a comparison also checks positions.
std::vector<std::string> Titles(const Store& s) {
  std::vector<std::string> out;
  for (const Reminder& r : s.List()) out.push_back(r.Title);
  return out;
}

TEST(RemindStore, EmptyBlankOrNullFileOpensEmptyWithFirstIdOne) {
  // The null pointer means no file is written, while the text null is valid JSON that must also
  // count as an empty list.
  for (const char* content : {static_cast<const char*>(nullptr), "  \n", "null"}) {
    Fixture f;
    if (content) f.dir.write("reminders.json", content);
    auto s = f.open();
    EXPECT_TRUE(s->List().empty());
    EXPECT_EQ(f.add(*s, "a").ID, 1);
  }
}

TEST(RemindStore, LoadNormalisesInMemoryButLeavesTheFileAndNextIdFollowsTheHighest) {
  Fixture f;
  // The first record has a blank repeat and numbers out of range; the second uses capitalised keys
  // and has no "enabled".
  const std::string file =
      R"([{"id":3,"title":"a","repeat":"","lead_min":500,"snooze_min":0,"enabled":true,"extra":1},)"
      R"({"ID":7,"Title":"b","repeat":"weekly","lead_min":-5,"snooze_min":999}])";
  f.dir.write("reminders.json", file);
  auto s = f.open();
  auto l = s->List();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].Repeat, "daily");
  // A lead time is moved to the nearest limit, so 500 becomes 180 and -5 becomes 0. A snooze out
  // of range goes to the default 10 instead, so 0 does not become 1.
  EXPECT_EQ(l[0].LeadMin, 180);
  EXPECT_EQ(l[0].SnoozeMin, 10);
  EXPECT_TRUE(l[0].Enabled);
  EXPECT_EQ(l[1].ID, 7);  // keys match ignoring case
  EXPECT_EQ(l[1].LeadMin, 0);
  EXPECT_EQ(l[1].SnoozeMin, 10);
  EXPECT_FALSE(l[1].Enabled);  // no "enabled": disabled
  // Opening alone must not write: the repaired values reach the disk only with a later change.
  EXPECT_EQ(f.dir.read("reminders.json"), file);
  EXPECT_EQ(f.add(*s, "c").ID, 8);
}

TEST(RemindStore, BadDataFileFailsTheOpenAndStaysUntouched) {
  // Broken syntax, an object instead of a list, an id of the wrong kind and an element that is no
  // object are all refused with the same prefix, even where the JSON itself is well formed.
  for (const char* bad : {"[{", "{}", R"([{"id":"x"}])", "[1]"}) {
    Fixture f;
    f.dir.write("reminders.json", bad);
    std::string err;
    EXPECT_FALSE(Store::Open(f.dir.str(), f.opts(), &err));
    EXPECT_EQ(err.rfind("数据文件不是合法 JSON: ", 0), 0u) << bad << " → " << err;
    EXPECT_EQ(f.dir.read("reminders.json"), bad);
  }
}

TEST(RemindStore, OpenFailures) {
  Fixture f;
  // A plain file in the middle of the path makes creating the data folder impossible.
  f.dir.write("plain", "x");
  std::string err;
  EXPECT_FALSE(Store::Open(f.dir.file("plain") + "\\sub", f.opts(), &err));
  EXPECT_EQ(err.rfind("创建数据目录失败: ", 0), 0u) << err;
  // A folder under the data file's name must be an error; taken for a missing file it would open
  // as an empty list.
  std::filesystem::create_directories(f.dir.path() / L"reminders.json");
  EXPECT_FALSE(Store::Open(f.dir.str(), f.opts(), &err));
  EXPECT_EQ(err.rfind("读取数据文件失败: ", 0), 0u) << err;
  auto fresh = Store::Open(f.dir.file("a\\b\\c"), f.opts(), &err);  // parents are made
  EXPECT_TRUE(fresh) << err;
}

// The hub's trash lies under the roaming folder and its log under the local one.
TEST(RemindStore, HubTrashAndLogFolders) {
  Fixture f;
  // Copies the value at once, because the pointer from _wgetenv may no longer be valid after the
  // variable is changed.
  auto saved = [](const wchar_t* n) {
    const wchar_t* v = _wgetenv(n);
    return std::wstring(v ? v : L"");
  };
  std::wstring roaming = saved(L"APPDATA"), local = saved(L"LOCALAPPDATA");
  _wputenv_s(L"APPDATA", (f.dir.path() / L"roam").c_str());
  _wputenv_s(L"LOCALAPPDATA", (f.dir.path() / L"local").c_str());
  StoreOptions o = f.opts();
  // An empty trash folder and a null log function select the hub's own places, which are looked up
  // through the two variables set above.
  o.trashDir.clear();
  o.trashLog = nullptr;
  std::string err;
  auto s = Store::Open(f.dir.str(), o, &err);
  ASSERT_TRUE(s) << err;
  f.add(*s, "a");
  ASSERT_EQ(s->SoftDelete(1, nullptr, nullptr), "");
  EXPECT_EQ(s->trashPath(), f.dir.file("roam\\HexiuBox\\trash.json"));
  // The environment belongs to the whole process, so it is put back before the remaining checks. A
  // variable that was unset was saved as empty text, and setting it to empty removes it again.
  _wputenv_s(L"APPDATA", roaming.c_str());
  _wputenv_s(L"LOCALAPPDATA", local.c_str());
  EXPECT_TRUE(f.dir.exists("roam\\HexiuBox\\trash.json"));
  EXPECT_EQ(f.dir.read("local\\HexiuBox\\trash.log"),
            "[2025-03-12 09:00:00] 已删除提醒「a」→ trash.json（原第 1 位，保留 7 天）\n");
}

TEST(RemindStore, StandaloneTrashLoadTexts) {
  Fixture f;
  f.standalone = true;
  // "old" is deleted on the 12th and "new" 72 hours later. Five more days make them 8 and 5 days
  // old at the next opening, so only the first is past the limit of 7.
  f.deleteInTurn({"old", "new"}, std::chrono::hours(72));
  f.fc.advance(std::chrono::hours(5 * 24));
  // Drops the lines written by the deletions, so that only those of the opening are compared.
  f.log.clear();
  auto s = f.open();
  EXPECT_EQ(f.log, (std::vector<std::string>{
                       "清理过期删除记录：reminders.json「old」删除于 2025-03-12 09:00（超过 7 天保留期）",
                       "启动清理完成：移除 1 条，保留 1 条最近删除", "载入最近删除 1 条（保留期 7 天）"}));
  f.dir.write("trash.json", "{");
  f.log.clear();
  // The returned store is closed at once; only the log lines of the opening matter.
  f.open();
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].rfind("最近删除文件不是合法 JSON，已忽略: ", 0), 0u);
}

TEST(RemindStore, PatchAndRecordForms) {
  // Keys match in any case, a null field counts as not given and unknown keys are skipped.
  auto body = json::Parse(R"({"TITLE":"x","enabled":false,"weekday":null,"lead_min":5,"zzz":1})");
  ASSERT_TRUE(body);
  ReminderPatch p;
  ASSERT_EQ(DecodePatch(*body, &p), "");
  EXPECT_EQ(p.Title, std::optional<std::string>("x"));
  EXPECT_EQ(p.Enabled, std::optional<bool>(false));
  EXPECT_FALSE(p.Weekday);
  EXPECT_EQ(p.LeadMin, std::optional<int64_t>(5));
  EXPECT_FALSE(p.Time);
  // A value of the wrong kind is refused, never converted: 1.5 is not rounded and "yes" is not
  // taken for true.
  for (const char* bad : {R"({"weekday":1.5})", R"({"title":3})", R"({"enabled":"yes"})", "[]"}) {
    auto b = json::Parse(bad);
    EXPECT_NE(DecodePatch(*b, &p), "") << bad;
  }
  Reminder r{.ID = 9, .Title = "t", .Repeat = "daily", .Enabled = true, .SnoozeMin = 10};
  Reminder back;
  // Writing a record and reading it back must give an equal one, including the fields left at
  // their defaults.
  ASSERT_EQ(DecodeReminder(ReminderJSON(r), &back), "");
  EXPECT_EQ(back, r);
  EXPECT_EQ(json::Write(ReminderJSON(r)).substr(0, 30), R"({"id":9,"title":"t","time":"",)");
}

TEST(RemindStore, FileBytesAreExact) {
  Fixture f;
  auto s = f.open();
  Reminder r;
  // The date lies two days before the clock, yet the add is accepted: a dated time is kept as
  // given and is not moved forward.
  ASSERT_EQ(s->Add("<喝水> & 走动", "2025-03-10 08:00", "", "n\"ote", -1, 0, 5, 15, &r), "");
  // The characters <, > and & are written as escapes while Chinese text stays as it is, with
  // two-space indents and no final newline.
  EXPECT_EQ(f.dir.read("reminders.json"),
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"title\": \"\\u003c喝水\\u003e \\u0026 走动\",\n"
            "    \"time\": \"08:00\",\n"
            "    \"datetime\": \"2025-03-10 08:00\",\n"
            "    \"repeat\": \"none\",\n"
            "    \"weekday\": 0,\n"
            "    \"month_day\": 0,\n"
            "    \"note\": \"n\\\"ote\",\n"
            "    \"enabled\": true,\n"
            "    \"lead_min\": 5,\n"
            "    \"snooze_min\": 15,\n"
            "    \"last_fired\": \"\",\n"
            "    \"snoozed_until\": \"\",\n"
            "    \"muted_today\": \"\"\n"
            "  }\n"
            "]");
  EXPECT_FALSE(f.dir.exists("reminders.json.tmp"));
  TrashEntry e;
  ASSERT_EQ(s->SoftDelete(1, nullptr, &e), "");
  // Removing the last reminder leaves an empty list in the file; the file itself stays.
  EXPECT_EQ(f.dir.read("reminders.json"), "[]");
  std::string trash = f.dir.read("trash.json");
  EXPECT_EQ(trash.substr(0, 29), "[\n  {\n    \"index\": 0,\n    \"it");
  // The stamp carries the +08:00 offset, and the text ends right after source with no final
  // newline.
  EXPECT_NE(trash.find("\"deleted_at\": \"2025-03-12T09:00:00+08:00\",\n    \"source\": \"reminders.json\"\n  }\n]"),
            std::string::npos)
      << trash;
}

TEST(RemindStore, TimeInputForms) {
  // Supplies the weekday for inputs that have no date of their own.
  Civil now;
  ASSERT_TRUE(ParseDateHM("2025-03-12 09:00", &now));  // Wednesday
  // A bare time takes its weekday from now, so 3; a dated one takes it from its own date, so
  // 2025-03-10 gives 1 for Monday and 2024-02-29 gives 4 for Thursday.
  struct Case {
    const char* in;
    const char* time;
    const char* datetime;
    const char* repeat;
    int weekday;
  } ok[] = {
      {"09:30", "09:30", "", "daily", 3},
      {"  23:59\t", "23:59", "", "daily", 3},
      {"2025-03-10 08:00", "08:00", "2025-03-10 08:00", "none", 1},
      {"2024-02-29 00:00", "00:00", "2024-02-29 00:00", "none", 4},
  };
  for (const Case& c : ok) {
    TimeInput t;
    ASSERT_EQ(parseTimeInput(c.in, now, &t), "") << c.in;
    EXPECT_EQ(t.time, c.time);
    EXPECT_EQ(t.datetime, c.datetime);
    EXPECT_EQ(t.repeat, c.repeat);
    EXPECT_EQ(t.weekday, c.weekday) << c.in;
  }
  // Hours need two digits, and a date has to exist: 29 February is accepted above for 2024 but
  // refused here for 2023.
  for (const char* bad : {"9:30", "09:30:00", "24:00", "12:60", "2025-02-30 08:00", "2023-02-29 08:00",
                          "2025-03-10T08:00", "", "ab:cd"}) {
    TimeInput t;
    // The message quotes the input after its outer blanks are removed.
    EXPECT_EQ(parseTimeInput(bad, now, &t),
              "时间格式应为 HH:MM 或 YYYY-MM-DD HH:MM，收到: " + hx::Quote(hx::TrimSpace(bad)));
  }
}

TEST(RemindStore, TimeTextHelpers) {
  EXPECT_EQ(timePartOf(" 2025-03-10 08:00 "), "08:00");
  // timePartOf only cuts the text and checks nothing, so "8:00" keeps its single digit; hmOnly
  // below pads it and returns an empty string for an impossible time.
  EXPECT_EQ(timePartOf("8:00"), "8:00");
  EXPECT_EQ(datePartOf("2025-03-10 08:00"), "2025-03-10");
  EXPECT_EQ(datePartOf("08:00"), "");
  EXPECT_EQ(hmOnly("9:05"), "09:05");
  EXPECT_EQ(hmOnly("2025-03-10 23:59"), "23:59");
  EXPECT_EQ(hmOnly("25:00"), "");
  Civil now;
  // The last day of the year, so moving on to the next day must also change the month and the
  // year.
  ASSERT_TRUE(ParseDateHM("2024-12-31 09:00", &now));
  EXPECT_EQ(onceDatetime("08:00", now), "2025-01-01 08:00");
  EXPECT_EQ(onceDatetime("09:00", now), "2025-01-01 09:00");  // not strictly later
  EXPECT_EQ(onceDatetime("09:01", now), "2024-12-31 09:01");
  EXPECT_EQ(onceDatetime("x", now), "");
  // Covers the leap year rules: 2100 divides by 100 but not by 400 and has 28 days in February,
  // while 2000 divides by 400 and has 29.
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(2025, 4), 30);
}

TEST(RemindStore, AddValidatesInOrderAndChangesNothingOnError) {
  // Rows carry several bad values at once, and the one reported shows the order of checks: title,
  // lead, snooze, time, repeat, then weekday or month day. Weekday -1 and month day 0 mean "not
  // given", which is why the refusals are tried with -2 and -1.
  struct Case {
    const char *title, *time, *repeat;
    int64_t weekday, monthDay, lead, snooze;
    const char* err;
  } cases[] = {
      {"  ", "zz", "bad", 9, 99, 999, 0, "标题不能为空"},
      {"t", "zz", "bad", 9, 99, 181, 0, "提前提醒分钟应在 0-180 之间，收到: 181"},
      {"t", "zz", "bad", 9, 99, -1, 0, "提前提醒分钟应在 0-180 之间，收到: -1"},
      {"t", "zz", "bad", 9, 99, 0, 0, "稍后提醒间隔应在 1-120 分钟之间，收到: 0"},
      {"t", "zz", "bad", 9, 99, 0, 121, "稍后提醒间隔应在 1-120 分钟之间，收到: 121"},
      {"t", "zz", "bad", 9, 99, 0, 10, "时间格式应为 HH:MM 或 YYYY-MM-DD HH:MM，收到: \"zz\""},
      {"t", "08:00", " weekly", 9, 99, 0, 10, "repeat 仅支持 none / daily / weekly / monthly，收到: \" weekly\""},
      {"t", "08:00", "Daily", 9, 99, 0, 10, "repeat 仅支持 none / daily / weekly / monthly，收到: \"Daily\""},
      {"t", "08:00", "weekly", 7, 99, 0, 10, "weekday 应为 0(周日)~6(周六)，收到: 7"},
      {"t", "08:00", "weekly", -2, 99, 0, 10, "weekday 应为 0(周日)~6(周六)，收到: -2"},
      {"t", "08:00", "monthly", 0, -1, 0, 10, "month_day 应为 1-31，收到: -1"},
      {"t", "08:00", "monthly", 0, 32, 0, 10, "month_day 应为 1-31，收到: 32"},
  };
  Fixture f;
  auto s = f.open();
  int changes = 0;
  // Counts the notifications; a refused add must not send one.
  s->SetOnChange([&] { ++changes; });
  for (const Case& c : cases) {
    Reminder r;
    EXPECT_EQ(s->Add(c.title, c.time, c.repeat, "", c.weekday, c.monthDay, c.lead, c.snooze, &r), c.err);
  }
  EXPECT_TRUE(s->List().empty());
  EXPECT_FALSE(f.dir.exists("reminders.json"));
  EXPECT_EQ(changes, 0);
  // The id is still 1, so the refused adds did not use up any numbers.
  EXPECT_EQ(f.add(*s, "ok").ID, 1);
  EXPECT_EQ(changes, 1);
}

TEST(RemindStore, AddNormalisesByRepeat) {
  // At 9:00 a one-off at 08:00 is already past and moves to the 13th; at 7:59 it stays on the
  // 12th. A dated time supplies the missing day: the 16th is a Sunday, so weekday 0. Fields the
  // repeat does not use are stored as 0, such as a weekday given for a monthly one.
  struct Case {
    int hour, minute;  // clock on 2025-03-12 (Wednesday)
    const char *time, *repeat;
    int64_t weekday, monthDay;
    const char *wantRepeat, *wantDatetime;
    int64_t wantWeekday, wantMonthDay;
  } cases[] = {
      {9, 0, "08:00", "none", -1, 0, "none", "2025-03-13 08:00", 0, 0},
      {7, 59, "08:00", "none", -1, 0, "none", "2025-03-12 08:00", 0, 0},
      {9, 0, "08:00", "", -1, 0, "daily", "", 0, 0},
      {9, 0, "2025-03-10 08:00", "", -1, 0, "none", "2025-03-10 08:00", 0, 0},
      {9, 0, "08:00", "weekly", -1, 0, "weekly", "", 3, 0},
      {9, 0, "2025-03-16 08:00", "weekly", -1, 0, "weekly", "", 0, 0},
      {9, 0, "08:00", "weekly", 5, 20, "weekly", "", 5, 0},
      {9, 0, "08:00", "monthly", -1, 0, "monthly", "", 0, 12},
      {9, 0, "2025-04-30 08:00", "monthly", 2, 0, "monthly", "", 0, 30},
      {9, 0, "08:00", "monthly", 2, 31, "monthly", "", 0, 31},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fc.set(2025, 3, 12, c.hour, c.minute);
    auto s = f.open();
    Reminder r;
    ASSERT_EQ(s->Add(" 喝水 ", c.time, c.repeat, " note ", c.weekday, c.monthDay, 0, 10, &r), "");
    // The title loses its outer blanks, but the note is kept exactly as given.
    EXPECT_EQ(r.Title, "喝水");
    EXPECT_EQ(r.Note, " note ");
    EXPECT_EQ(r.Repeat, c.wantRepeat) << c.time << " " << c.repeat;
    EXPECT_EQ(r.Datetime, c.wantDatetime) << c.time << " " << c.repeat;
    EXPECT_EQ(r.Weekday, c.wantWeekday) << c.time << " " << c.repeat;
    EXPECT_EQ(r.MonthDay, c.wantMonthDay) << c.time << " " << c.repeat;
    EXPECT_TRUE(r.Enabled);
    // The reminder handed back must be the same as the one in the list.
    EXPECT_EQ(s->List().at(0), r);
  }
}

TEST(RemindStore, AddFullTakesTheSettingsDefaults) {
  Fixture f;
  auto o = f.opts();
  // The pair is the lead time first and the snooze second.
  o.addDefaults = [] { return std::pair<int64_t, int64_t>(15, 30); };
  std::string err;
  auto s = Store::Open(f.dir.str(), o, &err);
  Reminder r;
  ASSERT_EQ(s->AddFull("t", "08:00", "", "", -1, 0, &r), "");
  EXPECT_EQ(r.LeadMin, 15);
  EXPECT_EQ(r.SnoozeMin, 30);
  // This store has no defaults function, so the built-in values apply.
  auto plain = f.open();  // no settings: 0 and 10
  ASSERT_EQ(plain->AddFull("t", "08:00", "", "", -1, 0, &r), "");
  EXPECT_EQ(r.LeadMin, 0);
  EXPECT_EQ(r.SnoozeMin, 10);
}

TEST(RemindStore, UpdateRules) {
  // The fields before patch describe the reminder as it is first added and those after err what
  // the update must leave. When err is not empty, the expected fields are not looked at.
  struct Case {
    const char* name;
    const char *time, *repeat;  // of the reminder before
    int64_t weekday, monthDay;
    ReminderPatch patch;
    const char* err;
    const char *wantTime, *wantRepeat, *wantDatetime;
    int64_t wantWeekday, wantMonthDay;
  };
  // Builds a patch inside the table by letting a lambda set just the fields the case needs; the
  // others stay "not given".
  auto P = [](auto fn) {
    ReminderPatch p;
    fn(p);
    return p;
  };
  Case cases[] = {
      {"time alone makes a weekly one daily", "08:00", "weekly", 5, 0, P([](auto& p) { p.Time = "07:30"; }), "",
       "07:30", "daily", "", 3, 0},
      {"time with repeat keeps the repeat", "08:00", "weekly", 5, 0, P([](auto& p) {
         // The repeat stays weekly because it is named, but the bare time brings in today's
         // weekday, so the stored 5 becomes 3.
         p.Time = "07:30";
         p.Repeat = "weekly";
       }),
       "", "07:30", "weekly", "", 3, 0},
      {"date and time alone makes a one-off", "08:00", "daily", 0, 0, P([](auto& p) { p.Time = "2025-03-20 10:00"; }),
       "", "10:00", "none", "2025-03-20 10:00", 4, 0},
      {"weekly on a daily one takes today", "08:00", "daily", 0, 0, P([](auto& p) { p.Repeat = "weekly"; }), "",
       "08:00", "weekly", "", 3, 0},
      {"weekly on a weekly one keeps its day", "08:00", "weekly", 5, 0, P([](auto& p) { p.Repeat = " weekly "; }), "",
       "08:00", "weekly", "", 5, 0},
      {"monthly takes today's day", "08:00", "daily", 0, 0, P([](auto& p) { p.Repeat = "monthly"; }), "", "08:00",
       "monthly", "", 0, 12},
      {"monthly from a one-off takes its day", "2025-03-28 08:00", "none", 0, 0,
       P([](auto& p) { p.Repeat = "monthly"; }), "", "08:00", "monthly", "", 0, 28},
      {"none without a date gets the next one", "08:00", "daily", 0, 0, P([](auto& p) { p.Repeat = "none"; }), "",
       "08:00", "none", "2025-03-13 08:00", 0, 0},
      {"weekday 7", "08:00", "weekly", 5, 0, P([](auto& p) { p.Weekday = 7; }), "weekday 应为 0(周日)~6(周六)", "", "",
       "", 0, 0},
      {"month_day 0", "08:00", "monthly", 0, 3, P([](auto& p) { p.MonthDay = 0; }), "month_day 应为 1-31，收到: 0", "",
       "", "", 0, 0},
      {"blank title", "08:00", "daily", 0, 0, P([](auto& p) { p.Title = " "; }), "标题不能为空", "", "", "", 0, 0},
      {"bad repeat", "08:00", "daily", 0, 0, P([](auto& p) { p.Repeat = "yearly"; }),
       "repeat 仅支持 none / daily / weekly / monthly，收到: \"yearly\"", "", "", "", 0, 0},
      {"lead", "08:00", "daily", 0, 0, P([](auto& p) { p.LeadMin = 181; }), "提前提醒分钟应在 0-180 之间，收到: 181",
       "", "", "", 0, 0},
      {"snooze", "08:00", "daily", 0, 0, P([](auto& p) { p.SnoozeMin = 0; }),
       "稍后提醒间隔应在 1-120 分钟之间，收到: 0", "", "", "", 0, 0},
      {"a late check undoes the earlier fields", "08:00", "daily", 0, 0, P([](auto& p) {
         // The title and time are fine and only the snooze is refused, so this catches an update
         // that applies fields one by one and stops halfway.
         p.Title = "new";
         p.Time = "07:00";
         p.SnoozeMin = 500;
       }),
       "稍后提醒间隔应在 1-120 分钟之间，收到: 500", "", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto s = f.open();
    Reminder before;
    ASSERT_EQ(s->Add("t", c.time, c.repeat, "", c.weekday, c.monthDay, 0, 10, &before), "") << c.name;
    Reminder after;
    EXPECT_EQ(s->Update(before.ID, c.patch, &after), c.err) << c.name;
    // After a refusal the listed reminder must equal the one before in all its fields.
    if (*c.err) {
      EXPECT_EQ(s->List().at(0), before) << c.name;
      continue;
    }
    EXPECT_EQ(after.Time, c.wantTime) << c.name;
    EXPECT_EQ(after.Repeat, c.wantRepeat) << c.name;
    EXPECT_EQ(after.Datetime, c.wantDatetime) << c.name;
    EXPECT_EQ(after.Weekday, c.wantWeekday) << c.name;
    EXPECT_EQ(after.MonthDay, c.wantMonthDay) << c.name;
    EXPECT_EQ(s->List().at(0), after) << c.name;
  }
  Fixture f;
  auto s = f.open();
  ReminderPatch p;
  p.Title = "x";
  // An unknown id is reported without touching the output pointer, which is null here.
  EXPECT_EQ(s->Update(42, p, nullptr), "提醒不存在: id=42");
}

TEST(RemindStore, UpdateNeverTouchesFiringFields) {
  Fixture f;
  auto s = f.open();
  Reminder r = f.add(*s, "t");
  ASSERT_EQ(s->MarkFired(r.ID, f.fc.now()), "");
  // The snooze ends at 09:10:59 but is stored to the minute, with the seconds cut off and not
  // rounded: 09:10.
  ASSERT_EQ(s->Snooze(r.ID, std::chrono::seconds(10 * 60 + 59)), "");
  ASSERT_EQ(s->MuteToday(r.ID), "");
  ReminderPatch p;
  // Even a new time leaves the last firing, the snooze and the day's mute as they were; only the
  // firing calls change them.
  p.Time = "10:00";
  p.Enabled = false;
  Reminder after;
  ASSERT_EQ(s->Update(r.ID, p, &after), "");
  EXPECT_EQ(after.LastFired, "2025-03-12 09:00");
  EXPECT_EQ(after.SnoozedUntil, "2025-03-12 09:10");
  EXPECT_EQ(after.MutedToday, "2025-03-12");
  EXPECT_FALSE(after.Enabled);
  ASSERT_EQ(s->MarkFired(r.ID, f.fc.now()), "");
  // Firing ends a pending snooze, so the field is empty again.
  EXPECT_EQ(s->Find(r.ID)->SnoozedUntil, "");
  EXPECT_EQ(s->MarkFired(99, f.fc.now()), "提醒不存在: id=99");
  EXPECT_EQ(s->Snooze(99, std::chrono::minutes(1)), "提醒不存在: id=99");
  EXPECT_EQ(s->MuteToday(99), "提醒不存在: id=99");
}

TEST(RemindStore, DeleteUndoAndRestorePositions) {
  Fixture f;
  auto s = f.open();
  for (const char* t : {"a", "b", "c", "d", "e"}) f.add(*s, t);
  Reminder removed;
  TrashEntry e;
  ASSERT_EQ(s->SoftDelete(3, &removed, &e), "");
  EXPECT_EQ(removed.Title, "c");
  // Index counts from 0, while the log text counts from 1, so "c" is index 2 and third in the
  // message.
  EXPECT_EQ(e.Index, 2);
  EXPECT_EQ(e.Source, "reminders.json");
  EXPECT_EQ(f.log.back(), "已删除提醒「c」→ trash.json（原第 3 位，保留 7 天）");
  EXPECT_EQ(s->SoftDelete(3, nullptr, nullptr), "提醒不存在: id=3");
  Reminder back;
  // Starts as true, so the false expected below proves that the call wrote it.
  bool moved = true;
  ASSERT_EQ(s->UndoDelete(&back, &moved), "");
  EXPECT_FALSE(moved);
  EXPECT_EQ(Titles(*s), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(f.log.back(), "已恢复提醒「c」（原第 3 位）");
  // Undo uses up its trash entry, so it cannot bring back the same reminder twice.
  EXPECT_EQ(s->UndoDelete(&back, &moved), "没有可撤销的删除");

  EXPECT_TRUE(s->HasUndo() == false);
  EXPECT_EQ(s->RestoreTrash(0, nullptr, nullptr), "回收站记录不存在: 0");
  EXPECT_EQ(s->RestoreTrash(-1, nullptr, nullptr), "回收站记录不存在: -1");
}

TEST(RemindStore, RestoreIntoAShrunkListGoesToTheEnd) {
  // With 1 left, "c" at index 2 no longer fits its old place; with 2 left, index 2 is exactly the
  // end of the list.
  for (size_t left : {1u, 2u}) {
    Fixture f;
    auto s = f.open();
    for (const char* t : {"a", "b", "c", "d", "e"}) f.add(*s, t);
    ASSERT_EQ(s->SoftDelete(3, nullptr, nullptr), "");  // "c" at index 2
    for (int64_t id : {5, 4, 2})
      if (s->List().size() > left) ASSERT_EQ(s->SoftDelete(id, nullptr, nullptr), "");
    auto tl = s->TrashList();
    // The trash lists the newest deletion first: id 2 if all three were deleted, otherwise id 4.
    EXPECT_EQ(tl.front().Item.ID, (left == 1 ? 2 : 4));  // what undo would restore
    // An index equal to the size is the first one out of range.
    EXPECT_EQ(s->RestoreTrash(int64_t(tl.size()), nullptr, nullptr), "回收站记录不存在: " + std::to_string(tl.size()));
    Reminder back;
    bool moved = false;
    // "c" was deleted first, so it is the last entry.
    ASSERT_EQ(s->RestoreTrash(int64_t(tl.size()) - 1, &back, &moved), "");
    EXPECT_EQ(back.Title, "c");
    // Going to the end counts as moved only when that is not the old index, so the case with 2
    // left reports false.
    EXPECT_EQ(moved, left == 1) << left;
    EXPECT_EQ(s->List().back().Title, "c");
    EXPECT_EQ(s->List().size(), left + 1);
  }
}

TEST(RemindStore, TrashEntriesExpireAtOpening) {
  Fixture f;
  f.deleteInTurn({"old", "new"}, std::chrono::hours(48));
  f.fc.advance(std::chrono::hours(6 * 24));  // "old" 8 days ago, "new" 6 days ago
  f.log.clear();
  auto s = f.open();
  auto tl = s->TrashList();
  ASSERT_EQ(tl.size(), 1u);
  EXPECT_EQ(tl[0].Item.Title, "new");
  EXPECT_EQ(f.log, (std::vector<std::string>{
                       "清理过期删除记录：reminders.json「old」删除于 2025-03-12 09:00（超过 7 天保留期）",
                       "启动清理完成：移除 1 条，保留 1 条"}));
  // Expired entries are also removed from the file at opening, not just hidden from the list.
  EXPECT_EQ(f.dir.read("trash.json").find("old"), std::string::npos);
}

TEST(RemindStore, ExactlySevenDaysIsKeptByTheHubAndDroppedByTheStandaloneForm) {
  for (bool standalone : {false, true}) {
    Fixture f;
    f.standalone = standalone;
    // With a single title the gap is never used, so the deletion happens at the starting time.
    f.deleteInTurn({"x"}, std::chrono::hours(0));
    f.fc.advance(std::chrono::hours(7 * 24));
    auto s = f.open();
    // At exactly 7 days the hub keeps the entry, dropping only what is older, while the standalone
    // form drops it.
    EXPECT_EQ(s->TrashList().size(), standalone ? 0u : 1u);
  }
}

TEST(RemindStore, FailedTrashWriteKeepsTheReminderListed) {
  Fixture f;
  auto s = f.open();
  f.add(*s, "a");
  f.add(*s, "b");
  // The temporary file can be written but cannot take the place of a folder, so the failure comes
  // at the replace step.
  std::filesystem::create_directories(f.dir.path() / L"trash.json");  // cannot be replaced
  int changes = 0;
  s->SetOnChange([&] { ++changes; });
  std::string err = s->SoftDelete(1, nullptr, nullptr);
  EXPECT_EQ(err.rfind("替换回收站文件失败: ", 0), 0u) << err;
  // If the trash cannot be saved the deletion must not go ahead, or the reminder would be lost
  // from both files.
  EXPECT_EQ(Titles(*s), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(s->HasUndo());
  EXPECT_NE(f.dir.read("reminders.json").find("\"a\""), std::string::npos);
  EXPECT_EQ(changes, 0);
}

TEST(RemindStore, FailedDataWriteTakesBackTheChange) {
  Fixture f;
  auto s = f.open();
  Reminder a = f.add(*s, "a");
  // Puts a folder where the data file was, so each save from here on fails at the replace step.
  std::filesystem::remove(f.dir.path() / L"reminders.json");
  std::filesystem::create_directories(f.dir.path() / L"reminders.json");
  Reminder r;
  std::string err = s->AddFull("b", "08:00", "", "", -1, 0, &r);
  EXPECT_EQ(err.rfind("替换数据文件失败: ", 0), 0u) << err;
  ReminderPatch p;
  p.Title = "z";
  EXPECT_NE(s->Update(a.ID, p, nullptr), "");
  EXPECT_NE(s->SoftDelete(a.ID, nullptr, nullptr), "");
  // The add, the update and the deletion were each taken back: no "b", no new title, and "a" is
  // still listed.
  EXPECT_EQ(Titles(*s), (std::vector<std::string>{"a"}));
  // The folder is empty, so remove() clears it and saving works again.
  std::filesystem::remove(f.dir.path() / L"reminders.json");
  EXPECT_EQ(f.add(*s, "c").ID, 2);  // the failed add gave its id back
}

TEST(RemindStore, IdsNeverMeetTheTrashAcrossRestartsAndRestores) {
  // Both forms: the next id counts the trash at opening, and a restore raises it.
  for (bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "hub");
    Fixture f;
    f.standalone = standalone;
    {
      auto s = f.open();
      for (const char* t : {"a", "b", "c"}) f.add(*s, t);
      // "c" is deleted before "b", so "b" is the newest entry and the first one an undo brings
      // back.
      ASSERT_EQ(s->SoftDelete(3, nullptr, nullptr), "");
      ASSERT_EQ(s->SoftDelete(2, nullptr, nullptr), "");
    }
    auto s = f.open();  // only "a" (id 1) is left in the data file
    // The list holds only id 1, but the trash still holds 3, so the next id is 4. Going by the
    // list alone would give 2 and clash with the restored "b".
    EXPECT_EQ(f.add(*s, "d").ID, 4);
    ASSERT_EQ(s->UndoDelete(nullptr, nullptr), "");       // "b" back
    // With "b" gone from the trash, entry 0 is now "c".
    ASSERT_EQ(s->RestoreTrash(0, nullptr, nullptr), "");  // "c" back
    std::set<int64_t> ids;
    // insert().second is false when the id is already in the set, which is how a duplicate shows.
    for (const Reminder& r : s->List()) EXPECT_TRUE(ids.insert(r.ID).second) << r.ID;
    EXPECT_EQ(ids, (std::set<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(f.add(*s, "e").ID, 5);
  }
}

TEST(RemindStore, UndecodableTrashIsIgnoredAndKeptAsBadBeforeItIsReplaced) {
  Fixture f;
  f.dir.write("trash.json", "[{broken");
  auto s = f.open();
  EXPECT_FALSE(s->HasUndo());
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].rfind("回收站文件不是合法 JSON，已忽略: ", 0), 0u);
  // Opening ignores the broken file but leaves it in place; it is moved aside only when a deletion
  // needs to write a new one.
  EXPECT_EQ(f.dir.read("trash.json"), "[{broken");
  f.add(*s, "a");
  ASSERT_EQ(s->SoftDelete(1, nullptr, nullptr), "");
  // The old bytes must survive under the .bad name, since the save replaces trash.json itself.
  EXPECT_EQ(f.dir.read("trash.json.bad"), "[{broken");
  EXPECT_NE(f.dir.read("trash.json").find("\"a\""), std::string::npos);
}

TEST(RemindStore, StandaloneTexts) {
  Fixture f;
  f.standalone = true;
  auto s = f.open();
  for (const char* t : {"a", "b", "c"}) f.add(*s, t);
  ASSERT_EQ(s->SoftDelete(3, nullptr, nullptr), "");
  ASSERT_EQ(s->SoftDelete(2, nullptr, nullptr), "");
  // The standalone form words this refusal differently and does not show the index.
  EXPECT_EQ(s->RestoreTrash(5, nullptr, nullptr), "该删除记录已不存在（可能已被清理或恢复）");
  bool moved = false;
  ASSERT_EQ(s->RestoreTrash(1, nullptr, &moved), "");  // "c" at index 2 with one left
  EXPECT_TRUE(moved);
  EXPECT_EQ(f.log.back(), "已恢复提醒「c」→ 列表末尾（原位置已被占用）");
  ASSERT_EQ(s->UndoDelete(nullptr, &moved), "");
  // The list was "a", "c", and "b" returns to index 1, which the text counts as position 2.
  EXPECT_EQ(f.log.back(), "已恢复提醒「b」→ 原第 2 位");
}

}  // namespace
}  // namespace hx::remind

namespace hx::remind {
namespace {

// Four threads add and mark reminders on one store at the same time. A lost update, a reused id or
// a file written by two threads at once would show in the counts after reopening.
TEST(RemindStore, ConcurrentChangesKeepIdsUniqueAndTheFileWhole) {
  Fixture f;
  auto s = f.open();
  // Atomic because the callback may run on any of the four threads.
  std::atomic<int> changes{0};
  s->SetOnChange([&] { ++changes; });
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        Reminder r;
        EXPECT_EQ(s->AddFull("t" + std::to_string(t), "08:00", "", "", -1, 0, &r), "");
        // Marks the reminder this thread has just added, so adds and changes to existing ones mix
        // across threads.
        EXPECT_EQ(s->MarkFired(r.ID, f.fc.now()), "");
      }
    });
  // The threads use the store, the fixture and the counter by reference, so they must end before
  // the results are read.
  for (auto& t : ts) t.join();
  // 4 threads * 10 rounds * 2 changes = 80, one notification for each successful change.
  EXPECT_EQ(changes.load(), 80);
  // Reads the file into a new store, so the checks cover what was saved and not just the first
  // store's memory.
  auto again = f.open();
  auto l = again->List();
  ASSERT_EQ(l.size(), 40u);
  std::set<int64_t> ids;
  for (const Reminder& r : l) {
    ids.insert(r.ID);
    EXPECT_EQ(r.LastFired, "2025-03-12 09:00");
  }
  EXPECT_EQ(ids.size(), 40u);
  // 40 different ids with 40 as the highest means that the numbers 1 to 40 were given out without
  // a gap.
  EXPECT_EQ(*ids.rbegin(), 40);
}

}  // namespace
}  // namespace hx::remind
