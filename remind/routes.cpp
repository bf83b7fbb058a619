/*
 * Turns HTTP requests into calls on the reminder store, the pomodoro timer and the settings, and
 * answers with JSON on success or a status and a text on refusal. remindRows builds one table that
 * both describes the interface and carries the handlers. Rows without a route are descriptions
 * only; their paths are served by a handler in another row, which tells the cases apart by method
 * and by the rest of the path. Minutes arrive as raw JSON, pass through rawMinutes, and reach the
 * timer before the settings.
 */
#include "remind/routes.h"

#include <memory>
#include <optional>

#include "frame/duration.h"
#include "frame/http/api.h"
#include "frame/text.h"
#include "remind/schema.h"
#include "remind/settings.h"

namespace hx::remind {
namespace {

using hx::http::readReq;
using hx::http::Request;
using hx::http::Response;
using hx::http::WriteText;
using hx::http::writeJSON;
using hx::json::Value;

// Minutes to whole nanoseconds, the fraction cut off: 0.5 gives 30e9, which is 30 seconds.
hx::Duration minutesDur(double m) { return hx::Duration(int64_t(m * 60e9)); }

// Copies a member as it came (null included); absent stays absent.
void rawMember(const Value& v, std::string_view key, std::optional<Value>& out) {
  if (const Value* m = hx::json::Member(v, key)) out = *m;
}

// The added key can upset the order of the object's keys, so they are sorted again afterwards.
Value withOK(Value obj) {
  obj["ok"] = true;
  return hx::json::SortedKeys(std::move(obj));
}

// The handlers are const methods over one set of dependencies. store and pom are used without a
// test and must be set; settings and the callbacks are tested before use and may be left out.
class Routes {
 public:
  explicit Routes(RemindDeps d) : d_(std::move(d)) {}

  // Without a settings store this shows the defaults of Settings. The standalone program has no
  // tool switches in its answer, and its POST does not read them either.
  Value settingsView() const {
    Settings s = d_.settings ? d_.settings->Get() : Settings{};
    Value v = hx::json::Map({{"nickname", s.Nickname},
                             {"work_min", s.WorkMin},
                             {"break_min", s.BreakMin},
                             {"lead_default", s.LeadDefault},
                             {"snooze_default", s.SnoozeDefault},
                             {"sound", s.Sound},
                             {"pet_visible", s.PetVisible}});
    if (d_.standalone) return v;
    v["tool_clip"] = s.ClipOn();
    v["tool_pass"] = s.PassOn();
    return hx::json::SortedKeys(std::move(v));
  }

  // Lists on GET and adds on POST. The store judges the values, and its error text goes out
  // unchanged with status 400.
  void reminders(const Request& req, Response& w) const {
    if (req.method == "GET") {
      Value list = Value::array();
      for (const remind::Reminder& r : d_.store->List()) list.push_back(remind::ReminderJSON(r));
      writeJSON(w, hx::json::Map({{"ok", true}, {"count", int64_t(list.size())}, {"reminders", list}}));
      return;
    }
    if (req.method != "POST") return WriteText(w, 405, "仅支持 GET/POST");
    std::string title, time, datetime, repeat, note;
    std::optional<int64_t> weekday, monthDay;
    auto decode = [&](const Value& v, std::string*) {
      return hx::json::Get(v, "title", title) && hx::json::Get(v, "time", time) &&
             hx::json::Get(v, "datetime", datetime) && hx::json::Get(v, "repeat", repeat) &&
             hx::json::Get(v, "note", note) && hx::json::Get(v, "weekday", weekday) &&
             hx::json::Get(v, "month_day", monthDay);
    };
    if (!readReq(w, req, decode)) return;
    // datetime is only a fallback: it replaces an empty time and is ignored as soon as time holds
    // anything.
    if (time.empty() && !hx::TrimSpace(datetime).empty()) time = std::string(hx::TrimSpace(datetime));
    remind::Reminder r;
    // Missing numbers are passed as values outside their ranges, -1 and 0. The weekday cannot use
    // 0 for this, because 0 means Sunday.
    if (std::string e = d_.store->AddFull(title, time, repeat, note, weekday.value_or(-1), monthDay.value_or(0), &r);
        !e.empty())
      return WriteText(w, 400, e);
    writeJSON(w, hx::json::Map({{"ok", true}, {"msg", "已添加提醒"}, {"reminder", remind::ReminderJSON(r)}}));
  }

  // Serves the paths below the prefix: "/api/reminders/7" goes on to PUT or DELETE with id 7, and
  // "/api/reminders/7/test" goes to the test branch. The id is parsed before the method is
  // checked, so a bad id is answered first.
  void reminderByID(const Request& req, Response& w) const {
    static constexpr std::string_view kPrefix = "/api/reminders/";
    std::string_view rest = req.path;
    if (rest.substr(0, kPrefix.size()) == kPrefix) rest.remove_prefix(kPrefix.size());
    // The length test comes first because size() - 5 is unsigned and would wrap around for a
    // shorter rest.
    if (rest.size() >= 5 && rest.substr(rest.size() - 5) == "/test") {
      // A request made up of the id text alone, so that pathID can parse "7" out of "7/test" with
      // an empty prefix.
      Request idOnly;
      idOnly.path = std::string(rest.substr(0, rest.size() - 5));
      hx::http::PathIDOptions o;
      o.rejectSlash = false;
      auto id = hx::http::pathID(w, idOnly, "", o);
      // pathID has been given w to answer a bad id itself, so the handler just returns.
      if (!id) return;
      if (req.method != "POST") return WriteText(w, 405, "仅支持 POST");
      auto r = d_.store->Find(*id);
      if (!r) return WriteText(w, 404, hx::Format("提醒不存在: id=%d", *id));
      // Passes on the copy found in the store and writes nothing back, so the reminder's stored
      // state is not changed here.
      if (d_.test) d_.test(*r);
      writeJSON(w, hx::json::Map({{"ok", true}, {"msg", "已触发测试提醒窗"}, {"id", *id}}));
      return;
    }
    auto id = hx::http::pathID(w, req, kPrefix);
    if (!id) return;
    if (req.method == "PUT") {
      remind::ReminderPatch p;
      auto decode = [&](const Value& v, std::string*) { return remind::DecodePatch(v, &p).empty(); };
      if (!readReq(w, req, decode)) return;
      remind::Reminder r;
      // The status is derived from the error text, so rewording a store error can change the
      // status a client sees.
      if (std::string e = d_.store->Update(*id, p, &r); !e.empty()) return WriteText(w, hx::http::statusForErr(e), e);
      writeJSON(w, hx::json::Map({{"ok", true}, {"msg", "已更新提醒"}, {"reminder", remind::ReminderJSON(r)}}));
      return;
    }
    if (req.method == "DELETE") {
      remind::Reminder r;
      remind::TrashEntry e;
      if (std::string err = d_.store->SoftDelete(*id, &r, &e); !err.empty())
        return WriteText(w, hx::http::statusForErr(err), err);
      // Built only to take deleted_at from it, so the time is written here in the same form as in
      // a trash entry.
      Value entry = remind::TrashEntryJSON(e);
      writeJSON(w, hx::json::Map({{"ok", true},
                                  {"msg", "已删除提醒（可在「最近删除」中撤销，保留 7 天）"},
                                  {"reminder", remind::ReminderJSON(r)},
                                  {"can_undo", true},
                                  {"trash_index", 0},
                                  {"trash_total", int64_t(d_.store->TrashList().size())},
                                  {"original_index", e.Index},
                                  {"deleted_at", entry["deleted_at"]}}));
      return;
    }
    WriteText(w, 405, "仅支持 PUT/DELETE");
  }

  void pomodoroGet(const Request& req, Response& w) const {
    if (req.method != "GET") return WriteText(w, 405, "仅支持 GET");
    // Not a pure read: the first Snapshot after midnight sets the count to 0 and saves the file.
    writeJSON(w, withOK(d_.pom->Snapshot()));
  }

  // The last part of the path names the command. An unknown name returns 404 before the timer is
  // touched, and a command the timer refuses in its present state returns 400 with the timer's own
  // text.
  void pomodoroAction(const Request& req, Response& w) const {
    if (req.method != "POST") return WriteText(w, 405, "仅支持 POST");
    std::string_view action = req.path;
    static constexpr std::string_view kPrefix = "/api/pomodoro/";
    if (action.substr(0, kPrefix.size()) == kPrefix) action.remove_prefix(kPrefix.size());
    std::string err, msg;
    remind::Pomodoro& p = *d_.pom;
    if (action == "start") {
      err = p.Start();
      // Built even when Start refused, but sent only on success. The length is read in a separate
      // call, after Start has released the timer's lock.
      msg = "番茄钟已开始（工作 " + hx::fmtDur(p.currentWorkDur()) + "）";
    } else if (action == "pause") {
      err = p.Pause();
      msg = "番茄钟已暂停";
    } else if (action == "resume") {
      err = p.Resume();
      msg = "番茄钟已继续";
    } else if (action == "reset") {
      err = p.Reset();
      msg = "番茄钟已重置（空闲）";
    } else if (action == "skip") {
      err = p.Skip();
      msg = "已跳过当前阶段";
    } else {
      return WriteText(w, 404, "未知番茄钟操作（可用 start / pause / resume / reset / skip）");
    }
    if (!err.empty()) return WriteText(w, 400, err);
    writeJSON(w, hx::json::Map({{"ok", true}, {"msg", msg}, {"pomodoro", p.Snapshot()}}));
  }

  void pomodoroConfig(const Request& req, Response& w) const {
    // Kept as raw values so that a number and a quoted number are both accepted, and a null can be
    // told from a missing key.
    std::optional<Value> work, brk, workMin, breakMin;
    auto decode = [&](const Value& v, std::string*) {
      rawMember(v, "work", work);
      rawMember(v, "break", brk);
      rawMember(v, "work_min", workMin);
      rawMember(v, "break_min", breakMin);
      return true;
    };
    if (!readReq(w, req, decode)) return;
    Settings cur = d_.settings ? d_.settings->Get() : Settings{};
    RawMinutes wv = rawMinutes(work ? &*work : nullptr, "work");
    if (!wv.error.empty()) return WriteText(w, 400, wv.error);
    RawMinutes bv = rawMinutes(brk ? &*brk : nullptr, "break");
    if (!bv.error.empty()) return WriteText(w, 400, bv.error);
    // A value under the short key wins, even null; the long key counts only
    // when the short one is missing.
    auto pick = [&](const RawMinutes& v, bool present, const std::optional<Value>& alt, const char* altKey, double def,
                    double* out) -> bool {
      *out = v.given ? v.minutes : def;
      // With 25 stored, "work": null beside "work_min": 40 keeps 25, while "work_min": 40 alone
      // gives 40. The long key is not even parsed when the short one is present, so a bad value
      // there raises no error.
      if (present) return true;
      RawMinutes a = rawMinutes(alt ? &*alt : nullptr, altKey);
      if (!a.error.empty()) {
        WriteText(w, 400, a.error);
        return false;
      }
      if (a.given) *out = a.minutes;
      return true;
    };
    double wm = 0, bm = 0;
    // pick has already written the 400 answer when it returns false.
    if (!pick(wv, work.has_value(), workMin, "work_min", cur.WorkMin, &wm)) return;
    if (!pick(bv, brk.has_value(), breakMin, "break_min", cur.BreakMin, &bm)) return;
    std::string msg;
    // The timer goes first because it checks the lengths; a refused length returns here and never
    // reaches the settings.
    if (std::string e = d_.pom->SetDurations(minutesDur(wm), minutesDur(bm), &msg); !e.empty())
      return WriteText(w, 400, e);
    if (d_.settings) {
      std::string e = d_.settings->Update([&](Settings& s) {
        s.WorkMin = wm;
        s.BreakMin = bm;
      });
      if (!e.empty()) return WriteText(w, 500, "保存设置失败：" + e);
    }
    // Reached only when both the timer and the settings, if there are any, have taken the new
    // lengths.
    if (d_.pomSync) d_.pomSync();
    writeJSON(w,
              hx::json::Map(
                  {{"ok", true}, {"msg", msg}, {"work_min", wm}, {"break_min", bm}, {"pomodoro", d_.pom->Snapshot()}}));
  }

  // Reads on GET and updates in part on POST: a field that was not sent keeps its value. The
  // minutes and the nickname are checked before anything is changed, so a refusal at that stage
  // leaves no partial update.
  void settings(const Request& req, Response& w) const {
    if (req.method == "GET") return writeJSON(w, withOK(settingsView()));
    if (req.method != "POST") return WriteText(w, 405, "仅支持 GET/POST");
    std::optional<std::string> nickname;
    std::optional<Value> workRaw, breakRaw;
    std::optional<bool> sound, petVisible, toolClip, toolPass;
    auto decode = [&](const Value& v, std::string*) {
      rawMember(v, "work_min", workRaw);
      rawMember(v, "break_min", breakRaw);
      if (!hx::json::Get(v, "nickname", nickname) || !hx::json::Get(v, "sound", sound) ||
          !hx::json::Get(v, "pet_visible", petVisible))
        return false;
      return d_.standalone || (hx::json::Get(v, "tool_clip", toolClip) && hx::json::Get(v, "tool_pass", toolPass));
    };
    if (!readReq(w, req, decode)) return;
    Settings cur = d_.settings ? d_.settings->Get() : Settings{};
    RawMinutes wv = rawMinutes(workRaw ? &*workRaw : nullptr, "work_min");
    if (!wv.error.empty()) return WriteText(w, 400, wv.error);
    RawMinutes bv = rawMinutes(breakRaw ? &*breakRaw : nullptr, "break_min");
    if (!bv.error.empty()) return WriteText(w, 400, bv.error);
    // A missing nickname passes; one that is sent must hold more than blanks.
    if (nickname && hx::TrimSpace(*nickname).empty()) return WriteText(w, 400, "称呼不能为空");
    double wm = wv.given ? wv.minutes : cur.WorkMin, bm = bv.given ? bv.minutes : cur.BreakMin;
    std::string msg = "已保存";
    // SetDurations gives a paused phase its full length again, so it is called only for a real
    // change. Otherwise, saving just the sound switch would wipe out the time left of a paused
    // phase.
    if (wm != cur.WorkMin || bm != cur.BreakMin) {
      if (std::string e = d_.pom->SetDurations(minutesDur(wm), minutesDur(bm), &msg); !e.empty())
        return WriteText(w, 400, e);
      if (d_.pomSync) d_.pomSync();
    }
    if (d_.settings) {
      // The minutes are written each time, as the current values when none were sent; the other
      // fields are written only when present.
      std::string e = d_.settings->Update([&](Settings& s) {
        if (nickname) s.Nickname = std::string(hx::TrimSpace(*nickname));
        s.WorkMin = wm;
        s.BreakMin = bm;
        if (sound) s.Sound = *sound;
        if (petVisible) s.PetVisible = *petVisible;
        if (toolClip) s.ToolClip = *toolClip;
        if (toolPass) s.ToolPass = *toolPass;
      });
      if (!e.empty()) return WriteText(w, 500, "保存设置失败：" + e);
    }
    // Visibility is applied only when the request named it, whereas petSync follows each
    // successful save, since other settings may have changed.
    if (petVisible && d_.petSetVisible) d_.petSetVisible(*petVisible);
    if (d_.petSync) d_.petSync();
    writeJSON(w, hx::json::Map({{"ok", true}, {"msg", msg}, {"settings", settingsView()}}));
  }

 private:
  RemindDeps d_;
};

}  // namespace

// Writes the value back to JSON text and parses that, so 30 and "30" take the same path: the
// quotes are stripped, then the blanks inside them. Missing and null both come back with given
// false and no error, which leaves the choice of a default to the caller.
RawMinutes rawMinutes(const hx::json::Value* raw, const std::string& key) {
  RawMinutes out;
  if (!raw) return out;
  hx::json::WriteOptions o;
  // Keeps characters such as < as they were sent instead of as escapes in the text that is parsed.
  o.escapeHTML = false;
  std::string text = hx::json::Write(*raw, o);
  std::string_view t = hx::TrimSpace(text);
  // Tested before the quotes are stripped, so only a real null counts as not given; the string
  // "null" goes on to the parser.
  if (t.empty() || t == "null") return out;
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  t = hx::TrimSpace(t);
  std::string err;
  double m = parseMinutesInput(t, &err);
  if (!err.empty()) {
    // The key leads the message so that the user can tell which of the two lengths was refused.
    out.error = key + "：" + err;
    return out;
  }
  out.minutes = m;
  out.given = true;
  return out;
}

// The order of the rows is the order of the returned table; afterSettingsRead lets the caller
// place its own rows between reading and writing the settings.
hx::Actions remindRows(const RemindDeps& deps, hx::Actions afterSettingsRead) {
  // The handlers share this one object and keep it alive through their captured pointer, so it
  // outlasts this function.
  auto r = std::make_shared<Routes>(deps);
  auto on = [r](void (Routes::*m)(const Request&, Response&) const) -> hx::http::Handler {
    return [r, m](const Request& q, Response& w) { ((*r).*m)(q, w); };
  };
  hx::Actions t;
  hx::Action a;

  // Reset before each row, or the method, params, body or route of the row before would carry
  // over.
  a = {};
  a.path = "/api/reminders", a.desc = "列出全部提醒（含 enabled/last_fired/snoozed_until/muted_today）";
  a.route = on(&Routes::reminders);
  t.push_back(a);

  a = {};
  // No route here: the handler of the row above also takes the POST.
  a.method = "POST", a.path = "/api/reminders", a.desc = "新增提醒（title 必填；time 支持 HH:MM 或 YYYY-MM-DD HH:MM）";
  a.params = {{"title", "标题（必填）"},
              {"time", "HH:MM 或 YYYY-MM-DD HH:MM"},
              {"repeat", "none 指定日期 | daily 每天 | weekly 每周 | monthly 每月（缺省自动推断）"},
              {"weekday", "每周星期几 0=周日 .. 6=周六（weekly 可空，默认今天）"},
              {"month_day", "每月几号 1-31（monthly 可空，默认今天；小月自动落到月末）"},
              {"note", "备注（可选）"},
              {"datetime", "等价于 time 传完整日期时刻（可选）"}};
  a.body = R"({"title":"站会","time":"09:30","repeat":"weekly","weekday":1})";
  t.push_back(a);

  a = {};
  a.method = "PUT", a.path = "/api/reminders/{id}";
  a.desc = "部分更新（只传需改字段；enabled 启停；lead_min/snooze_min 提醒策略；不存在返回 404）";
  a.params = {{"id", "提醒编号"},
              {"title", "新标题"},
              {"time", "HH:MM 或完整日期时刻"},
              {"repeat", "none|daily|weekly|monthly"},
              {"weekday", "每周星期几 0-6"},
              {"month_day", "每月几号 1-31"},
              {"note", "备注"},
              {"enabled", "true/false"},
              {"lead_min", "提前提醒分钟 0-180"},
              {"snooze_min", "稍后提醒间隔 1-120"}};
  a.body = R"({"enabled":false,"lead_min":5,"snooze_min":10})";
  t.push_back(a);

  a = {};
  a.method = "DELETE", a.path = "/api/reminders/{id}", a.desc = "删除提醒", a.params = {{"id", "提醒编号"}};
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/reminders/{id}/test", a.desc = "立即触发该提醒的演示弹窗（不改动 last_fired）";
  a.params = {{"id", "提醒编号"}};
  t.push_back(a);

  // Editing, deleting and testing one reminder share a handler under the prefix.
  a = {};
  // Left out of the descriptions because the rows with {id} above already cover it for readers.
  a.path = "/api/reminders/", a.undocumented = true, a.route = on(&Routes::reminderByID);
  t.push_back(a);

  a = {};
  a.path = "/api/pomodoro";
  a.desc = "番茄钟状态：state(空闲|工作|休息|暂停) / remaining_sec / today_done / work_min / break_min";
  a.route = on(&Routes::pomodoroGet);
  t.push_back(a);

  const std::pair<const char*, const char*> steps[] = {
      {"/api/pomodoro/start", "开始番茄（工作阶段计时）"},
      {"/api/pomodoro/pause", "暂停（冻结剩余时间）"},
      {"/api/pomodoro/resume", "继续（恢复到暂停前阶段）"},
      {"/api/pomodoro/reset", "重置回空闲（今日完成数保留）"},
      {"/api/pomodoro/skip", "跳过当前阶段（工作→休息不计完成数，休息→工作）"},
  };
  for (const auto& [path, desc] : steps) {
    a = {};
    a.method = "POST", a.path = path, a.desc = desc;
    t.push_back(a);
  }

  a = {};
  a.method = "POST", a.path = "/api/pomodoro/config";
  a.desc = "自定义番茄时长（0.5-180 分钟，0.5 步进）；空闲/暂停即时生效，运行中下一阶段生效";
  a.params = {
      {"work", "工作时长（分钟）"}, {"break", "休息时长（分钟）"}, {"work_min", "同 work"}, {"break_min", "同 break"}};
  a.body = R"({"work":25,"break":5})";
  // Needs a route of its own: pomodoroAction does not know "config" and would answer 404.
  a.route = on(&Routes::pomodoroConfig);
  t.push_back(a);

  // The five steps above share a handler under the prefix.
  a = {};
  a.method = "POST", a.path = "/api/pomodoro/", a.undocumented = true, a.route = on(&Routes::pomodoroAction);
  t.push_back(a);

  a = {};
  a.path = "/api/settings";
  a.desc = "读取设置：nickname / work_min / break_min / lead_default / snooze_default / sound / pet_visible";
  a.route = on(&Routes::settings);
  t.push_back(a);

  // The list was taken by value, so its rows can be moved out.
  for (hx::Action& more : afterSettingsRead) t.push_back(std::move(more));

  a = {};
  // Described only; the settings handler in the read row serves this POST too.
  a.method = "POST", a.path = "/api/settings",
  a.desc = "部分更新设置（nickname / work_min / break_min / sound / pet_visible）";
  a.params = {{"nickname", "称呼（非空）"},
              {"work_min", "工作时长"},
              {"break_min", "休息时长"},
              {"sound", "true/false 提示音"},
              {"pet_visible", "true/false 桌宠可见"}};
  a.body = R"({"nickname":"爸爸","sound":false})";
  t.push_back(a);
  return t;
}

// Takes the routes from the same table as the descriptions, with no extra rows added by the
// caller.
std::vector<std::pair<std::string, hx::http::Handler>> remindRoutes(const RemindDeps& deps) {
  return routesOf(remindRows(deps));
}

}  // namespace hx::remind
