/*
 * Drives the reminder, pomodoro and settings handlers in memory, with no socket and no real clock.
 * Each test builds a Hub, which wires real stores in a temporary folder to the route table and
 * swaps the alert window and the sync callbacks for recorders. A request goes through call(),
 * which picks the handler and returns its response; the test then compares the reply with the
 * files, the stored settings and the recorders. Dates and defaults in the expected text follow
 * from the clock and settings that Hub sets up, so changing either there changes many expected
 * replies.
 */
#include "remind/routes.h"

#include <gtest/gtest.h>

#include "frame/tests/testdir.h"
#include "remind/settings.h"
#include "remind/tests/fakeclock.h"

namespace hx::remind {
namespace {

using hx::http::Request;
using hx::http::Response;
using hx::testing::TempDir;

// Members are destroyed in reverse order of declaration, so the handlers go before the pomodoro,
// the store and the settings whose raw pointers they were given. The callbacks capture this, so a
// Hub has to stay where it was built.
struct Hub {
  TempDir dir;
  remind::testing::FakeClock fc;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<remind::Store> store;
  remind::AlertQueue alerts;
  std::unique_ptr<remind::Pomodoro> pom;
  // The ids of the reminders handed to the test callback, in call order.
  std::vector<int64_t> tested;
  // How often each sync callback ran over the life of the Hub; nothing resets them between
  // requests.
  int pomSyncs = 0, petSyncs = 0;
  std::map<std::string, hx::http::Handler> routes;

  Hub() {
    // The date feeds expected values: a monthly reminder added without a day gets month_day 12,
    // and deletions are stamped 2025-03-12.
    fc.set(2025, 3, 12, 9, 0);  // a Wednesday
    settings = LoadSettings(dir.str()).store;
    remind::StoreOptions so;
    so.clock = fc.clock;
    so.trashDir = dir.str();
    // An empty function still counts as set. Leaving it null would select the hub's own log file
    // under LOCALAPPDATA, as the store tests show.
    so.trashLog = [](std::string_view) {};
    // The settings are read when an add happens, not when the Hub is built, so a later Update of
    // the defaults reaches the next reminder.
    so.addDefaults = [this] {
      Settings s = settings->Get();
      return std::make_pair(s.LeadDefault, s.SnoozeDefault);
    };
    std::string err;
    store = remind::Store::Open(dir.str(), so, &err);
    // A fatal ASSERT cannot be used in a constructor because it returns a value, so a failed open
    // is only recorded here.
    EXPECT_TRUE(store) << err;
    remind::PomodoroOptions po;
    po.clock = fc.clock;
    po.validateMinutes = validateMinutes;
    // 25 and 5 are also the defaults of the settings loaded from the empty folder, so both sides
    // start out agreeing.
    pom = remind::Pomodoro::Load(dir.str(), std::chrono::minutes(25), std::chrono::minutes(5), alerts, po);
    RemindDeps d;
    d.store = store.get();
    d.pom = pom.get();
    d.settings = settings.get();
    // Records the id instead of showing a window, so a test can check which reminder was fired and
    // how many times.
    d.test = [this](const remind::Reminder& r) { tested.push_back(r.ID); };
    d.pomSync = [this] { ++pomSyncs; };
    d.petSync = [this] { ++petSyncs; };
    for (auto& [p, h] : remindRoutes(d)) routes[p] = h;
  }

  // The server's matching: the exact pattern, else the longest "/" prefix.
  Response call(const std::string& method, const std::string& path, const std::string& body = "") {
    Request q;
    q.method = method;
    q.path = path;
    q.body = body;
    Response w;
    const hx::http::Handler* h = nullptr;
    // A pattern ending in "/" matches by prefix and the others match only the whole path:
    // "/api/x/" would take "/api/x/1/test", while "/api/x" would not. Patterns must not be empty,
    // since back() needs a character.
    size_t best = 0;
    for (auto& [p, fn] : routes) {
      bool match = p.back() == '/' ? path.rfind(p, 0) == 0 : path == p;
      // An exact match is as long as the path itself, so no other pattern can beat it. Equal
      // lengths cannot compete, because two matching patterns of one length would be the same map
      // key.
      if (match && p.size() > best) best = p.size(), h = &fn;
    }
    EXPECT_TRUE(h) << path;
    // With no matching route the failure is already recorded, and the untouched response is
    // returned instead of calling through a null pointer.
    if (h) (*h)(q, w);
    return w;
  }
  // Returns the whole reply text, so callers can compare it byte by byte or parse it.
  std::string add(const std::string& body) {
    Response w = call("POST", "/api/reminders", body);
    EXPECT_EQ(w.status(), 200) << w.body();
    return w.body();
  }
};

// The setup leaves reminder 1 in the list and a work phase running. That is what makes the cases
// for "already running" and "not paused" reachable, while ids 2, 7 and 99 stay unknown.
TEST(RemindRoutes, RefusalsAnswerTheirStatusAndTextAndChangeNothing) {
  Hub hub;
  hub.add(R"({"title":"喝水","time":"10:00"})");
  ASSERT_EQ(hub.call("POST", "/api/pomodoro/start").status(), 200);
  // Taken after the setup, so only the refused requests can make a difference. A file that does
  // not exist reads as empty text, so one created with content by a refusal would show up as well.
  const std::string before = hub.dir.read("reminders.json"), settingsBefore = hub.dir.read("settings.json"),
                    pomBefore = hub.dir.read("pom.json");
  // The text is given without its final newline. Some cases fix the order of checks: GET on
  // "abc/test" answers 400 but on "1/test" 405, so the id is checked before the method. A bad
  // break_min sent with a blank nickname reports the minutes, so lengths are checked before the
  // name.
  struct Case {
    const char *method, *path, *body;
    int status;
    const char* text;
  } cases[] = {
      {"PUT", "/api/reminders", "{}", 405, "仅支持 GET/POST"},
      {"POST", "/api/reminders", R"({"title":"x"})", 400, "时间格式应为 HH:MM 或 YYYY-MM-DD HH:MM，收到: \"\""},
      {"POST", "/api/reminders", R"({"title":" ","time":"10:00"})", 400, "标题不能为空"},
      {"POST", "/api/reminders", R"({"title":"x","time":"10:00","weekday":1.5})", 400, "参数错误：请求体应为 JSON"},
      {"POST", "/api/reminders", "", 400, "参数错误：请求体应为 JSON"},
      {"POST", "/api/reminders/abc/test", "", 400, "提醒编号无效: \"abc\""},
      {"GET", "/api/reminders/abc/test", "", 400, "提醒编号无效: \"abc\""},
      {"GET", "/api/reminders/1/test", "", 405, "仅支持 POST"},
      {"POST", "/api/reminders/99/test", "", 404, "提醒不存在: id=99"},
      {"PUT", "/api/reminders/99", R"({"title":"y"})", 404, "提醒不存在: id=99"},
      {"PUT", "/api/reminders/1", R"({"title":"  "})", 400, "标题不能为空"},
      {"PUT", "/api/reminders/1", R"({"weekday":7})", 400, "weekday 应为 0(周日)~6(周六)"},
      {"PUT", "/api/reminders/1", "[1]", 400, "参数错误：请求体应为 JSON"},
      {"PATCH", "/api/reminders/1", "{}", 405, "仅支持 PUT/DELETE"},
      {"DELETE", "/api/reminders/7/x", "", 400, "路径无效: \"7/x\""},
      {"DELETE", "/api/reminders/0", "", 400, "提醒编号无效: \"0\""},
      {"DELETE", "/api/reminders/", "", 400, "提醒编号无效: \"\""},
      {"DELETE", "/api/reminders/2", "", 404, "提醒不存在: id=2"},
      {"POST", "/api/pomodoro", "", 405, "仅支持 GET"},
      {"GET", "/api/pomodoro/start", "", 405, "仅支持 POST"},
      {"POST", "/api/pomodoro/", "", 404, "未知番茄钟操作（可用 start / pause / resume / reset / skip）"},
      {"POST", "/api/pomodoro/start/x", "", 404, "未知番茄钟操作（可用 start / pause / resume / reset / skip）"},
      {"POST", "/api/pomodoro/start", "", 400, "番茄钟已在进行中（工作），可先暂停或重置"},
      {"POST", "/api/pomodoro/resume", "", 400, "番茄钟未处于暂停（当前：工作）"},
      {"GET", "/api/pomodoro/config", "", 405, "仅支持 POST/PUT"},
      {"POST", "/api/pomodoro/config", R"({"work":200})", 400, "work：时长应在 0.5-180 分钟之间，收到: 200"},
      {"POST", "/api/pomodoro/config", R"({"break":"abc"})", 400,
       "break：时长应为数字分钟（0.5-180，可 0.5 步进），收到: \"abc\""},
      {"POST", "/api/pomodoro/config", R"({"work":"\"45\""})", 400,
       "work：时长应为数字分钟（0.5-180，可 0.5 步进），收到: \"\\\\\\\"45\\\\\""},
      {"POST", "/api/pomodoro/config", R"({"work_min":12.25})", 400,
       "work_min：时长需为 0.5 分钟的整数倍，收到: 12.25"},
      {"POST", "/api/pomodoro/config", R"({"work":"  "})", 400, "work：时长不能为空（0.5-180 分钟，可 0.5 步进）"},
      {"PUT", "/api/settings", "{}", 405, "仅支持 GET/POST"},
      {"POST", "/api/settings", R"({"nickname":"  "})", 400, "称呼不能为空"},
      {"POST", "/api/settings", R"({"break_min":0.3,"nickname":" "})", 400,
       "break_min：时长应在 0.5-180 分钟之间，收到: 0.3"},
      {"POST", "/api/settings", R"({"sound":"yes"})", 400, "参数错误：请求体应为 JSON"},
  };
  // One hub serves all the cases, so a request that slipped through could also upset the ones
  // after it; the method, path and body in the message tell them apart.
  for (const Case& c : cases) {
    Response w = hub.call(c.method, c.path, c.body);
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(w.body(), std::string(c.text) + "\n") << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(w.GetHeader("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(hub.dir.read("reminders.json"), before);
  EXPECT_EQ(hub.dir.read("settings.json"), settingsBefore);
  EXPECT_EQ(hub.dir.read("pom.json"), pomBefore);
  EXPECT_TRUE(hub.tested.empty());
  // Neither counter can go below zero, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(hub.pomSyncs + hub.petSyncs, 0);
}

// Whole strings are compared, not parsed values, so key order, escapes and the final newline are
// part of the contract. The outer keys are in alphabetical order, while a reminder keeps its own
// fixed order starting with id.
TEST(RemindRoutes, ReminderRepliesAreByteExact) {
  Hub hub;
  EXPECT_EQ(hub.call("GET", "/api/reminders").body(), "{\"count\":0,\"ok\":true,\"reminders\":[]}\n");
  // A one-off moment given as datetime alone; <, > and & escaped.
  EXPECT_EQ(hub.add(R"({"title":" a<b ","time":"","datetime":" 2025-03-10 08:00 ","note":"x&y"})"),
            R"({"msg":"已添加提醒","ok":true,"reminder":{"id":1,"title":"a\u003cb","time":"08:00",)"
            R"("datetime":"2025-03-10 08:00","repeat":"none","weekday":0,"month_day":0,"note":"x\u0026y",)"
            R"("enabled":true,"lead_min":0,"snooze_min":10,"last_fired":"","snoozed_until":"","muted_today":""}})"
            "\n");
  hub.add(R"({"title":"b","time":"07:30","repeat":"weekly","weekday":5})");
  // "Enabled" with a capital still matches, and fields absent from the body, such as the title and
  // weekday, keep their values.
  Response w = hub.call("PUT", "/api/reminders/2", R"({"Enabled":false,"lead_min":5})");
  EXPECT_EQ(w.body(),
            R"({"msg":"已更新提醒","ok":true,"reminder":{"id":2,"title":"b","time":"07:30","datetime":"",)"
            R"("repeat":"weekly","weekday":5,"month_day":0,"note":"","enabled":false,"lead_min":5,"snooze_min":10,)"
            R"("last_fired":"","snoozed_until":"","muted_today":""}})"
            "\n");

  // The id may carry a plus sign: "+2" is read as 2 and the reply shows the plain number.
  w = hub.call("POST", "/api/reminders/+2/test");
  EXPECT_EQ(w.body(), "{\"id\":2,\"msg\":\"已触发测试提醒窗\",\"ok\":true}\n");
  EXPECT_EQ(hub.tested, std::vector<int64_t>{2});

  // Reminder 1 stood first, hence original_index 0, and it is the only trash entry, hence
  // trash_index 0 and trash_total 1.
  w = hub.call("DELETE", "/api/reminders/1");
  EXPECT_EQ(w.body(),
            R"({"can_undo":true,"deleted_at":"2025-03-12T09:00:00+08:00",)"
            R"("msg":"已删除提醒（可在「最近删除」中撤销，保留 7 天）","ok":true,"original_index":0,)"
            R"("reminder":{"id":1,"title":"a\u003cb","time":"08:00","datetime":"2025-03-10 08:00","repeat":"none",)"
            R"("weekday":0,"month_day":0,"note":"x\u0026y","enabled":true,"lead_min":0,"snooze_min":10,)"
            R"("last_fired":"","snoozed_until":"","muted_today":""},"trash_index":0,"trash_total":1})"
            "\n");
  // A reminder in the trash no longer counts as existing, so deleting it again answers 404.
  EXPECT_EQ(hub.call("DELETE", "/api/reminders/1").status(), 404);
  w = hub.call("GET", "/api/reminders");
  // rfind with position 0 is a starts-with test; it is enough to show that only reminder 2 is
  // left.
  EXPECT_EQ(w.body().rfind("{\"count\":1,\"ok\":true,\"reminders\":[{\"id\":2,", 0), 0u) << w.body();
}

TEST(RemindRoutes, PomodoroActionsAnswerTheSnapshot) {
  Hub hub;
  EXPECT_EQ(hub.call("GET", "/api/pomodoro").body(),
            R"({"break_min":5,"ok":true,"phase":"","remaining_sec":0,"state":"空闲","today_done":0,"work_min":25})"
            "\n");
  // The full work phase is 25 * 60 = 1500 seconds, since the fake clock has not moved since the
  // start.
  EXPECT_EQ(hub.call("POST", "/api/pomodoro/start").body(),
            R"({"msg":"番茄钟已开始（工作 25 分钟）","ok":true,"pomodoro":{"break_min":5,"phase":"work",)"
            R"("remaining_sec":1500,"state":"工作","today_done":0,"work_min":25}})"
            "\n");
  // The phase is now 90 of its 1500 seconds in, so the steps below act on a work phase that has
  // not run out.
  hub.fc.advance(std::chrono::seconds(90));
  // The order matters, because each step starts from the state the one before left: resume needs a
  // paused phase, and skip turns the work phase into the break.
  struct Step {
    const char *action, *msg, *state;
  } steps[] = {{"pause", "番茄钟已暂停", "暂停"},
               {"resume", "番茄钟已继续", "工作"},
               {"skip", "已跳过当前阶段", "休息"},
               {"reset", "番茄钟已重置（空闲）", "空闲"}};
  for (const Step& s : steps) {
    Response w = hub.call("POST", std::string("/api/pomodoro/") + s.action);
    ASSERT_EQ(w.status(), 200) << s.action << w.body();
    auto v = hx::json::Parse(w.body());
    EXPECT_EQ((*v)["msg"], s.msg);
    EXPECT_EQ((*v)["pomodoro"]["state"], s.state);
  }
  // Skipping also puts an alert in the queue that the pomodoro was built with; its text gives the
  // length of the break that begins.
  EXPECT_EQ(hub.alerts.TryTake()->detail, "已跳过本番茄，休息 5 分钟");
}

TEST(RemindRoutes, PomodoroConfigTakesTheRawMinuteForms) {
  // The minutes expected after the request. Numbers may come as text with blanks around them, keys
  // match in any case, and a length not given keeps its value: {} leaves 25 and 5.
  struct Case {
    const char* body;
    double work, brk;
  } cases[] = {
      {R"({"work":"25","break":" 2.5 "})", 25, 2.5},
      {R"({"work":null,"work_min":30})", 25, 5},  // a null work is not blank: work_min is not read
      {R"({"work_min":30})", 30, 5},
      {R"({"WORK":" 45 ","break_min":"10"})", 45, 10},
      {R"({})", 25, 5},
  };
  for (const Case& c : cases) {
    // A fresh hub for each case, because saved lengths carry over: on a shared one, {} would
    // report the 45 and 10 of the case before it.
    Hub hub;
    Response w = hub.call("POST", "/api/pomodoro/config", c.body);
    ASSERT_EQ(w.status(), 200) << c.body << w.body();
    auto v = hx::json::Parse(w.body());
    EXPECT_EQ((*v)["msg"], "已即时生效") << c.body;
    EXPECT_EQ((*v)["work_min"].get<double>(), c.work) << c.body;
    EXPECT_EQ((*v)["break_min"].get<double>(), c.brk) << c.body;
    EXPECT_EQ((*v)["pomodoro"]["work_min"].get<double>(), c.work) << c.body;
    Settings s = hub.settings->Get();
    EXPECT_EQ(s.WorkMin, c.work);
    EXPECT_EQ(s.BreakMin, c.brk);
    // This route syncs once per accepted request, even for {} where no length changes; the
    // settings route below syncs only on a change.
    EXPECT_EQ(hub.pomSyncs, 1);
  }
  Hub hub;
  // PUT works like POST here, and both ends of the file format are checked: 1 is written without a
  // decimal point, 0.5 with one.
  EXPECT_EQ(hub.call("PUT", "/api/pomodoro/config", R"({"work":1,"break":0.5})").status(), 200);
  EXPECT_EQ(hub.dir.read("pom.json"),
            "{\n  \"date\": \"2025-03-12\",\n  \"today_done\": 0,\n  \"work_min\": 1,\n  \"break_min\": 0.5\n}");
}

TEST(RemindRoutes, SettingsRouteSavesAndTouchesThePomodoroOnlyOnAChange) {
  Hub hub;
  EXPECT_EQ(hub.call("GET", "/api/settings").body(),
            R"({"break_min":5,"lead_default":0,"nickname":"主人","ok":true,"pet_visible":true,"snooze_default":10,)"
            R"("sound":true,"tool_clip":true,"tool_pass":true,"work_min":25})"
            "\n");
  // work_min is sent but equals the current 25, so it counts as no change and the pomodoro is left
  // alone. The nickname is stored without its outer blanks.
  Response w =
      hub.call("POST", "/api/settings", R"({"work_min":25,"nickname":" 爸爸 ","sound":false,"tool_pass":false})");
  EXPECT_EQ(w.body(),
            R"({"msg":"已保存","ok":true,"settings":{"break_min":5,"lead_default":0,"nickname":"爸爸",)"
            R"("pet_visible":true,"snooze_default":10,"sound":false,"tool_clip":true,"tool_pass":false,"work_min":25}})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(hub.dir.path() / L"pom.json"));  // the pomodoro was not touched
  EXPECT_EQ(hub.pomSyncs, 0);
  EXPECT_EQ(hub.petSyncs, 1);

  // With a phase running, the reply to a changed length has to say that it takes effect from the
  // next phase.
  ASSERT_EQ(hub.call("POST", "/api/pomodoro/start").status(), 200);
  w = hub.call("POST", "/api/settings", R"({"break_min":"3","pet_visible":false})");
  auto v = hx::json::Parse(w.body());
  EXPECT_EQ((*v)["msg"], "已保存：下一个阶段生效（当前阶段不打断）");
  EXPECT_EQ((*v)["settings"]["break_min"].get<double>(), 3);
  EXPECT_EQ((*v)["settings"]["pet_visible"], false);
  // The counter covers the whole test, so the earlier request with an unchanged length added
  // nothing to it.
  EXPECT_EQ(hub.pomSyncs, 1);
  EXPECT_EQ(hub.settings->Get().PetVisible, false);
  EXPECT_NE(hub.dir.read("pom.json").find("\"break_min\": 3"), std::string::npos);
}

TEST(RemindRoutes, NewRemindersTakeTheSettingsDefaults) {
  Hub hub;
  // Changes the settings directly, not through a route; an empty string from Update means it was
  // saved.
  ASSERT_EQ(hub.settings->Update([](Settings& s) {
    s.LeadDefault = 15;
    s.SnoozeDefault = 25;
  }),
            "");
  auto v = hx::json::Parse(hub.add(R"({"title":"t","time":"10:00","repeat":"monthly"})"));
  EXPECT_EQ((*v)["reminder"]["lead_min"], 15);
  EXPECT_EQ((*v)["reminder"]["snooze_min"], 25);
  // No month_day was sent, so the day of the fake clock, the 12th, is used.
  EXPECT_EQ((*v)["reminder"]["month_day"], 12);
}

}  // namespace
}  // namespace hx::remind
