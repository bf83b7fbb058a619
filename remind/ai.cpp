/*
 * Turns the words and flags of an `ai` command into at most one HTTP request and prints the
 * answer. dispatchAi runs a row of the table built by aiWordRows; its runner goes through
 * withClient, which settles the port and makes a Client, and then into a handler such as aiAdd.
 * Handlers check their flags first, gather a JSON body and end in Client::call, or in Client::fail
 * with a message. The int handed back is 0 for success and 1 for failure. The rows keep a pointer
 * to the AiIO, which must therefore outlive them.
 */
#include "remind/ai.h"

#include <functional>
#include <cmath>

#include "frame/ai.h"
#include "frame/http/http.h"
#include "frame/program.h"
#include "frame/text.h"
#include "remind/settings.h"

namespace hx::remind {
namespace {

using hx::json::Value;
using Flags = hx::AiFlags;

std::string trim(const std::string& s) { return std::string(hx::TrimSpace(s)); }

std::string flag(const Flags& f, const std::string& name) { return hx::AiFlag(f, name); }
// Looks at presence, not at the value, so aiEdit can send a field whose text is empty.
bool given(const Flags& f, const std::string& name) { return f.count(name) != 0; }

// Leaves *out untouched on failure. Range checks are left to the callers, since each flag has its
// own limits.
bool wholeNumber(const std::string& v, long long* out) {
  int64_t n = 0;
  if (!hx::aiWhole(v, &n)) return false;
  *out = n;
  return true;
}
// *err is empty exactly when the result is true. *id is written even on failure, so callers must
// look at the result before using it.
bool parseIDText(const std::string& text, long long* id, std::string* err) {
  int64_t v = 0;
  *err = hx::parseID(text, &v);
  *id = v;
  return err->empty();
}

// The handlers' way to the exchange and the console. It keeps a reference to the AiIO, not a copy,
// so it must not outlive it.
class Client {
 public:
  Client(const AiIO& io, int port) : io_(io), port_(port) {}

  // Prints a document made in this process, without any request; the schema word ends here.
  int out(const Value& v) {
    io_.writeLine(aiOutText(v));
    return 0;
  }
  // Returns 1 so that a handler can print its message and stop in one step with `return
  // c.fail(...)`.
  int fail(const std::string& msg) {
    io_.writeLine(aiFailText(msg));
    return 1;
  }
  int call(const std::string& method, const std::string& route, const Value* body = nullptr,
           int timeoutMs = kAiTimeoutMs) {
    std::string text;
    // Sorted keys on one line make the request text independent of the order in which a handler
    // filled the body.
    if (body) text = hx::json::Write(hx::json::SortedKeys(*body), {.indent = 0, .escapeHTML = true});
    // A null pointer means no body at all, which differs from an empty object: that one is sent as
    // text. `text` has to live until the exchange returns.
    AiReply r = io_.http(port_, method, route, body ? &text : nullptr, timeoutMs);
    // ok is false when no reply arrived, so status and body mean nothing here and must not be read
    // before this test.
    if (!r.ok) return fail("无法连接禾岫提醒服务（127.0.0.1:" + std::to_string(port_) + "），请先启动 hx-remind");
    if (r.status >= 200 && r.status <= 299) {
      // Trailing newlines are dropped because writeLine adds its own line end; a body ending in
      // one would otherwise print a blank line after it.
      std::string b = r.body;
      while (!b.empty() && b.back() == '\n') b.pop_back();
      io_.writeLine(b);
      return 0;
    }
    // Outside 200-299 the server's own text becomes the message. Only a blank body falls back to
    // the status, as with a 500 whose body is a single newline.
    std::string t = trim(r.body);
    if (t.empty()) t = "请求失败（HTTP " + std::to_string(r.status) + "）";
    return fail(t);
  }
  int port() const { return port_; }

 private:
  const AiIO& io_;
  int port_;
};

// The weekday and month-day flags of add and edit; "" or the failure text.
std::string addRepeatDays(const Flags& f, Value& body) {
  // Weekdays count from 0 for Sunday, so 6 is accepted and 7 refused. The failure text is
  // returned, not printed, because the caller holds the Client. On failure the body may be half
  // filled, and the caller drops it.
  if (given(f, "weekday")) {
    long long wd = 0;
    if (!wholeNumber(flag(f, "weekday"), &wd) || wd > 6)
      return "--weekday 应为 0(周日)~6(周六)，收到: " + hx::Quote(flag(f, "weekday"));
    body["weekday"] = wd;
  }
  if (given(f, "monthday")) {
    long long md = 0;
    if (!wholeNumber(flag(f, "monthday"), &md) || md < 1 || md > 31)
      return "--monthday 应为 1-31，收到: " + hx::Quote(flag(f, "monthday"));
    body["month_day"] = md;
  }
  return "";
}

// Title and time are required. The title goes out trimmed, the time as typed: here it only has to
// be non-blank, and its form is not checked. The note is put in the body in any case, repeat only
// when it has text.
int aiAdd(Client& c, const Flags& f) {
  std::string title = trim(flag(f, "title"));
  if (title.empty()) return c.fail("add 需要 --title 标题");
  std::string time = flag(f, "time");
  if (trim(time).empty()) return c.fail("add 需要 --time 时间（HH:MM 或 YYYY-MM-DD HH:MM）");
  Value body = Value::object();
  body["title"] = title;
  body["time"] = time;
  body["note"] = flag(f, "note");
  if (std::string rep = trim(flag(f, "repeat")); !rep.empty()) body["repeat"] = rep;
  if (std::string e = addRepeatDays(f, body); !e.empty()) return c.fail(e);
  return c.call("POST", "/api/reminders", &body);
}

// Puts only the flags that were passed into the body: `--id 7 --lead 10` becomes a PUT to
// /api/reminders/7 with lead_min 10 and nothing else. A bad value returns before the request, so
// an edit is never sent in part.
int aiEdit(Client& c, const Flags& f) {
  long long id = 0;
  if (std::string e; !parseIDText(flag(f, "id"), &id, &e)) return c.fail("edit 需要 --id 数字编号: " + e);
  Value body = Value::object();
  for (const char* k : {"title", "time", "repeat"})
    if (given(f, k)) body[k] = flag(f, k);
  if (std::string e = addRepeatDays(f, body); !e.empty()) return c.fail(e);
  if (given(f, "note")) body["note"] = flag(f, "note");
  // The lower limits differ: a lead of 0 is allowed, while a snooze has to be at least 1.
  if (given(f, "lead")) {
    long long v = 0;
    if (!wholeNumber(flag(f, "lead"), &v) || v > 180)
      return c.fail("--lead 应为 0-180 的整数分钟，收到: " + hx::Quote(flag(f, "lead")));
    body["lead_min"] = v;
  }
  if (given(f, "snooze")) {
    long long v = 0;
    if (!wholeNumber(flag(f, "snooze"), &v) || v < 1 || v > 120)
      return c.fail("--snooze 应为 1-120 的整数分钟，收到: " + hx::Quote(flag(f, "snooze")));
    body["snooze_min"] = v;
  }
  if (given(f, "on")) {
    bool on = false;
    if (std::string e = hx::aiBool(flag(f, "on"), &on); !e.empty()) return c.fail("--on " + e);
    body["enabled"] = on;
  }
  // Empty means that --id came without any field to change, so no request is made.
  if (body.empty())
    return c.fail(
        "edit 至少需要一项：--title / --time / --repeat / --weekday / --monthday / --note / --lead / --snooze / --on");
  return c.call("PUT", "/api/reminders/" + std::to_string(id), &body);
}

// Serves the words that need nothing but an id. The route is built from the parsed number, not
// from the typed text: id 7 with the suffix "/test" gives /api/reminders/7/test.
int aiIDOnly(Client& c, const Flags& f, const std::string& action, const std::string& method,
             const std::string& suffix) {
  long long id = 0;
  if (std::string e; !parseIDText(flag(f, "id"), &id, &e)) return c.fail(action + " 需要 --id 数字编号: " + e);
  return c.call(method, "/api/reminders/" + std::to_string(id) + suffix);
}

// Uses the same route as aiEdit with `enabled` as the only field. Without --on, or with a blank
// one, the reminder is switched on.
int aiEnable(Client& c, const Flags& f) {
  long long id = 0;
  if (std::string e; !parseIDText(flag(f, "id"), &id, &e)) return c.fail("enable 需要 --id 数字编号: " + e);
  bool on = true;
  std::string v = trim(flag(f, "on"));
  if (!v.empty())
    if (std::string e = hx::aiBool(flag(f, "on"), &on); !e.empty()) return c.fail("enable 的 --on " + e);
  Value body = Value::object();
  body["enabled"] = on;
  return c.call("PUT", "/api/reminders/" + std::to_string(id), &body);
}

// No sub word asks for the state. The control words are compared with a fixed list before one is
// joined to the route, so free text never ends up in the path.
int aiPom(Client& c, const Flags& f, const std::string& sub) {
  if (sub.empty()) return c.call("GET", "/api/pomodoro");
  if (sub == "start" || sub == "pause" || sub == "resume" || sub == "reset" || sub == "skip")
    return c.call("POST", "/api/pomodoro/" + sub);
  if (sub == "config") {
    std::string w = trim(flag(f, "work")), b = trim(flag(f, "break"));
    if (w.empty() || b.empty())
      return c.fail("pom config 需要 --work 工作时长 --break 休息时长（分钟，0.5-180，可 0.5 步进）");
    // Both parses share err. That works because a failed first parse returns before the second one
    // starts.
    std::string err;
    double wm = parseMinutesInput(w, &err);
    if (!err.empty()) return c.fail("工作时长：" + err);
    double bm = parseMinutesInput(b, &err);
    if (!err.empty()) return c.fail("休息时长：" + err);
    Value body = Value::object();
    body["work"] = wm;
    body["break"] = bm;
    return c.call("POST", "/api/pomodoro/config", &body);
  }
  return c.fail("pom 子操作仅支持 start / pause / resume / reset / skip / config，收到: " + hx::Quote(sub));
}

// A blank flag counts as left out here, unlike in aiEdit, so an empty value cannot be used to
// clear a field.
int aiSalaryConfig(Client& c, const Flags& f) {
  Value body = Value::object();
  if (std::string mode = trim(flag(f, "mode")); !mode.empty()) {
    if (mode != "work" && mode != "study")
      return c.fail("--mode 仅支持 work（工作）/ study（学习），收到: " + hx::Quote(mode));
    body["mode"] = mode;
  }
  // A null tooBig means there is no upper limit, and max is then not compared. Where a limit
  // exists it is inclusive: 24 daily hours pass, 24.5 are refused.
  struct Num {
    const char *flag, *key;
    double max;
    const char* tooBig;
  };
  const Num nums[] = {{"daily", "daily_hours", 24, "--daily 每日工作时长不能超过 24 小时"},
                      {"overtime", "overtime_hours", 24, "--overtime 加班时长不能超过 24 小时"},
                      {"pay", "monthly_pay", -1, nullptr},
                      {"month-days", "month_days", 31, "--month-days 每月工作天数不能超过 31 天"},
                      {"ot-pay", "ot_pay", -1, nullptr}};
  for (const Num& n : nums) {
    std::string v = trim(flag(f, n.flag));
    if (v.empty()) continue;
    double d = 0;
    // The finite test is needed for NaN too, since NaN is not less than 0 and would get past the
    // comparison.
    if (!parseFloatText(v, &d) || d < 0 || !std::isfinite(d))  // inf would go out as null and change nothing
      return c.fail(std::string("--") + n.flag + " 应为非负数字（小时/天/元），收到: " + hx::Quote(v));
    if (n.tooBig && d > n.max) return c.fail(n.tooBig);
    body[n.key] = d;
  }
  if (std::string v = trim(flag(f, "ot-on")); !v.empty()) {
    bool on = false;
    if (std::string e = hx::aiBool(flag(f, "ot-on"), &on); !e.empty()) return c.fail("--ot-on " + e);
    body["has_ot_pay"] = on;
  }
  if (body.empty())
    return c.fail(
        "salary config 至少需要一项：--mode / --daily / --overtime / --pay / --month-days / --ot-on / --ot-pay");
  return c.call("POST", "/api/salary", &body);
}

int aiSalary(Client& c, const Flags& f, const std::string& sub) {
  if (sub.empty() || sub == "status") return c.call("GET", "/api/salary");
  if (sub == "clock") {
    std::string st = trim(flag(f, "status"));
    if (st != "work" && st != "slack" && st != "rest" && st != "study" && st != "studyrest")
      return c.fail("salary clock 需要 --status work(工作中)/slack(摸鱼中)/rest(下班)/study(学习中)/studyrest(休息)");
    Value body = Value::object();
    body["status"] = st;
    return c.call("POST", "/api/salary/clock", &body);
  }
  if (sub == "reset") {
    // An empty object rather than no body, so the request still carries JSON and its content type.
    Value body = Value::object();
    return c.call("POST", "/api/salary/reset", &body);
  }
  if (sub == "config") return aiSalaryConfig(c, f);
  return c.fail("salary 子操作仅支持 status / clock / config / reset，收到: " + hx::Quote(sub));
}

int aiPet(Client& c, const Flags& f, const std::string& sub) {
  if (sub.empty()) return c.call("GET", "/api/pet");
  if (sub == "show" || sub == "hide") return c.call("POST", "/api/pet/" + sub);
  if (sub == "say") {
    std::string text = trim(flag(f, "text"));
    if (text.empty()) return c.fail("pet say 需要 --text 要说的话");
    Value body = Value::object();
    body["text"] = text;
    return c.call("POST", "/api/pet/say", &body);
  }
  return c.fail("pet 子操作仅支持 show / hide / say，收到: " + hx::Quote(sub));
}

// --reset is looked at first and wins: the file and the crop flags are then not read. The values
// "false" and "0" count as not asking for a reset.
int aiAvatar(Client& c, const Flags& f) {
  Value body = Value::object();
  std::string reset = trim(flag(f, "reset"));
  if (!reset.empty() && reset != "false" && reset != "0") {
    body["reset"] = true;
    return c.call("POST", "/api/pet/avatar", &body);
  }
  std::string file = trim(flag(f, "file"));
  if (file.empty()) return c.fail("avatar 需要 --file 图片路径，或 --reset 恢复默认");
  body["path"] = file;
  const char* crop[] = {"x", "y", "w", "h"};
  bool any = false;
  // One crop flag makes all four required. The test is on text, not on the number, so `--x 0`
  // counts as given.
  for (const char* k : crop) any = any || !trim(flag(f, k)).empty();
  if (any) {
    long long vals[4] = {};
    for (int i = 0; i < 4; ++i) {
      std::string v = trim(flag(f, crop[i]));
      if (v.empty())
        return c.fail(std::string("指定裁切区域时 --x --y --w --h 需同时提供（当前缺少 --") + crop[i] + "）");
      if (!wholeNumber(v, &vals[i]))
        return c.fail(std::string("--") + crop[i] + " 应为非负整数，收到: " + hx::Quote(v));
    }
    // x and y may be 0, but the area needs a size: 0, 0, 64, 64 passes and a width of 0 does not.
    // The body gets the numbers only after all four have been checked.
    if (vals[2] <= 0 || vals[3] <= 0)
      return c.fail("--w / --h 需大于 0（当前 " + std::to_string(vals[2]) + "×" + std::to_string(vals[3]) + "）");
    for (int i = 0; i < 4; ++i) body[crop[i]] = vals[i];
  }
  return c.call("POST", "/api/pet/avatar", &body);
}

// The unused sub parameter gives it the signature of Run, so the table takes it without the
// `plain` adapter.
int aiSetName(Client& c, const Flags& f, const std::string&) {
  std::string name = trim(flag(f, "name"));
  if (name.empty()) return c.fail("set-name 需要 --name 称呼（如: 爸爸）");
  Value body = Value::object();
  body["nickname"] = name;
  return c.call("POST", "/api/settings", &body);
}

int aiTools(Client& c, const Flags& f) {
  std::string open = trim(flag(f, "open"));
  // --open is either a tool's name or a switch. `--open clip` names the tool itself and is sent at
  // once, without reading --tool, --enable or --disable. The value "true" passes on to the code
  // below, where --tool has to name the tool.
  if (!open.empty() && open != "true" && open != "false" && open != "0") {
    Value body = Value::object();
    body["tool"] = open;
    body["open"] = true;
    return c.call("POST", "/api/tools", &body, kAiOpenTimeoutMs);
  }
  std::string tool = trim(flag(f, "tool"));
  if (tool.empty()) return c.call("GET", "/api/tools");
  Value body = Value::object();
  body["tool"] = tool;
  // With both flags, --enable wins. With neither, `enabled` stays out of the body.
  if (!trim(flag(f, "enable")).empty()) body["enabled"] = true;
  else if (!trim(flag(f, "disable")).empty()) body["enabled"] = false;
  bool opening = open == "true";
  if (opening) body["open"] = true;
  return c.call("POST", "/api/tools", &body, opening ? kAiOpenTimeoutMs : kAiTimeoutMs);
}

}  // namespace

namespace {
// Shared by results and failures, so both print in the same layout.
constexpr hx::AiForm kHubForm{.writeLine = true, .indent = 2, .escapeHTML = true};
}

std::string aiOutText(const Value& v) { return hx::AiOutDocument(v, kHubForm); }

std::string aiFailText(const std::string& msg) { return hx::AiFailDocument(msg, kHubForm); }

namespace {

// What one `ai` word does with the client, its flags and the word after it.
using Run = std::function<int(Client&, const Flags&, const std::string& sub)>;

// Every word, known or not, first reads the port from its flags: a number
// that is no port is a mistake worth saying, not a reason to talk to the
// default port instead; other text still falls back.
int withClient(const AiIO& io, const std::vector<std::string>& rest, const Run& run) {
  Flags f = hx::aiFlags(rest);
  // The length test comes first and keeps std::stoi from throwing on a long run of digits. 65535
  // passes; 70000 has five digits and is caught by the second comparison.
  if (std::string p = trim(flag(f, "port")); !p.empty() && hx::AllDigits(p) && (p.size() > 5 || std::stoi(p) > 65535)) {
    io.writeLine(aiFailText("--port 超出范围（1-65535），收到: " + hx::Quote(p)));
    return 1;
  }
  // An AiIO may come without getenv, and calling an empty std::function would throw, so "" stands
  // in for the variable then.
  int port = hx::aiPortOf(f, io.getenv ? io.getenv(hx::ids::hxbox.portVar) : "", hx::ids::hxbox.defaultPort);
  Client c(io, port);
  std::string sub;
  // The sub word counts only directly after the action: `pom start --port 9801` gives "start",
  // while `pom --port 9801 start` gives "", which aiPom takes as a request for the state.
  if (!rest.empty() && rest[0].rfind("--", 0) != 0) sub = rest[0];
  return run(c, f, sub);
}

// The words named in the usage text, in the table's order (aliases and the
// newer words are left out: their rows are marked undocumented).
std::string usage(const hx::Actions& rows) {
  std::string out;
  for (const hx::Action& a : rows) {
    // Rows made by `line` have no word and only document a command, so they are skipped as well.
    if (!a.word || a.undocumented) continue;
    if (!out.empty()) out += " / ";
    out += a.word;
  }
  return out;
}

}  // namespace

// The order of the calls below is the order of the rows, and so of the words in the usage text.
// When io is set, schema must be callable, since the schema word calls it and an empty
// std::function would throw.
hx::Actions aiWordRows(const AiIO* io, Edition ed, DocMaker schema) {
  const bool hub = ed == Edition::Hub;
  hx::Actions t;
  // A null cli makes a row that runs but shows no command line. Without io the runner stays unset.
  // The runner holds the bare io pointer, not a copy of the AiIO.
  auto word = [&](const char* w, const char* cli, const char* desc, Run run) {
    hx::Action a;
    a.word = w;
    if (cli) a.cli = cli, a.cliDesc = desc;
    if (io) a.ai = [io, run](const std::vector<std::string>& rest) { return withClient(*io, rest, run); };
    t.push_back(std::move(a));
  };
  auto line = [&](const char* cli, const char* desc) {
    hx::Action a;
    a.cli = cli, a.cliDesc = desc;
    t.push_back(std::move(a));
  };
  // Marks the row added last, so it has to follow its `word` call directly, before any `line`.
  auto unlisted = [&] { t.back().undocumented = true; };
  // Adapts handlers that take no sub word to the signature of Run; the word is dropped.
  auto plain = [](int (*f)(Client&, const Flags&)) -> Run {
    return [f](Client& c, const Flags& fl, const std::string&) { return f(c, fl); };
  };

  word(
      "add",
      "hx-remind ai add --title 标题 --time \"17:30\" [--repeat daily|weekly|monthly|none] [--weekday 0-6] [--monthday "
      "1-31] [--note 备注]",
      "新增提醒（weekly 可指定星期几，monthly 可指定几号；--time 传 YYYY-MM-DD HH:MM 即指定日期）", plain(aiAdd));
  word("list", "hx-remind ai list", "列出全部提醒",
       [](Client& c, const Flags&, const std::string&) { return c.call("GET", "/api/reminders"); });
  word("edit",
       "hx-remind ai edit --id n [--title 新标题] [--time 时间] [--repeat none|daily|weekly|monthly] [--weekday 0-6] "
       "[--monthday 1-31] [--note 备注] [--lead 0-180] [--snooze 1-120] [--on true|false]",
       "编辑提醒（含重复策略与提前/稍后策略，只传需改字段）", plain(aiEdit));
  word("del", "hx-remind ai del --id n", "删除提醒",
       [](Client& c, const Flags& f, const std::string&) { return aiIDOnly(c, f, "del", "DELETE", ""); });
  word("enable", "hx-remind ai enable --id n --on true|false", "启用/停用提醒", plain(aiEnable));
  word("pom", "hx-remind ai pom start|pause|resume|reset|skip", "番茄钟操作", aiPom);
  // Documentation only: the command itself is run by the pom row above, where aiPom handles
  // "config".
  line("hx-remind ai pom config --work 25 --break 5", "自定义番茄工作/休息时长（0.5-180 分钟，0.5 步进）");
  line("hx-remind ai pom", "查看番茄钟状态");
  if (hub) {
    word("salary", "hx-remind ai salary", "查看veru状态（今日已赚/时薪/各状态分钟数）", aiSalary);
    line("hx-remind ai salary clock --status slack",
         "切换状态：work 上班 | slack 摸鱼 | rest 下班休息 | study 学习 | studyrest 休息");
    line(
        "hx-remind ai salary config --mode work --daily 8 --overtime 2 --pay 12000 --month-days 22 --ot-on true --ot-pay 30",
        "配置veru（只传需改字段；--ot-pay 为加班费元/小时）");
    line("hx-remind ai salary reset", "清零今日累计并回到休息状态");
  }
  word("pet", "hx-remind ai pet show|hide", "显示/隐藏桌宠", aiPet);
  line("hx-remind ai pet say --text 爸爸我在呢", "让桌宠说一句话（气泡 5 秒）");
  line("hx-remind ai pet", "查看桌宠状态");
  word("avatar", "hx-remind ai avatar --file 图片路径 [--x --y --w --h]", "设置自定义头像（裁正方形→256×256）",
       plain(aiAvatar));
  line("hx-remind ai avatar --reset", "恢复默认萌宠头像");
  word("set-name", "hx-remind ai set-name --name 爸爸", "修改宠物/提醒文案里的称呼", aiSetName);
  if (hub) {
    // A second spelling of set-name with the same handler, without a command line of its own.
    word("setname", nullptr, nullptr, aiSetName);
    unlisted();
    word("tools", "hx-remind ai tools", "查看工具模块状态（启停 / 是否在运行）", plain(aiTools));
    unlisted();
    line("hx-remind ai tools --open clip", "唤起或启动剪贴板历史（pass 同理）");
    line("hx-remind ai tools --tool clip --enable", "启用剪贴板模块（--disable 停用；同时 open 可立即拉起）");
  }
  word("test", "hx-remind ai test --id n", "立即触发演示弹窗",
       [](Client& c, const Flags& f, const std::string&) { return aiIDOnly(c, f, "test", "POST", "/test"); });
  // Makes no request. The DocMaker is copied into the runner, so it is still there after this
  // function has returned, and it gets the port that withClient settled on.
  word("schema", "hx-remind ai schema", "输出本能力清单",
       [schema](Client& c, const Flags&, const std::string&) { return c.out(schema(c.port())); });
  line("（通用）--port 9800 或环境变量 HX_REMIND_PORT", "指定 HTTP 控制通道端口");
  return t;
}

AiIO liveAiIO() {
  // The three functions capture nothing, so the result can be copied and kept without depending on
  // anything else.
  AiIO io;
  io.http = [](int port, const std::string& method, const std::string& route, const std::string* body, int timeoutMs) {
    AiReply r;
    // Has to come before the cast to uint16_t, which would wrap 70000 to 4464 and reach a
    // different port. The untouched reply has ok false, so the caller reports that it cannot
    // connect.
    if (port < 1 || port > 65535) return r;
    auto res =
        hx::http::Fetch("127.0.0.1", uint16_t(port), method, route, body, body ? "application/json" : "", timeoutMs);
    r.ok = res.ok;
    r.status = res.status;
    r.body = res.body;
    return r;
  };
  io.writeLine = [](const std::string& s) { hx::aiWriteLine(s); };
  io.getenv = [](const std::string& name) { return hx::envOr(name.c_str(), ""); };
  return io;
}

// Both fallbacks capture the arguments by reference, which holds because d is used only within
// this call.
int dispatchAi(const hx::Actions& rows, const std::vector<std::string>& words, const AiIO& io) {
  hx::AiDispatch d;
  d.missing = [&] {
    io.writeLine(aiFailText("缺少子命令，可用: " + usage(rows)));
    return 1;
  };
  // Goes through withClient although nothing is sent, so an out-of-range --port is reported
  // instead of the unknown word.
  d.unknown = [&](const std::string& word, const std::vector<std::string>& rest) {
    return withClient(io, rest, [&](Client& c, const Flags&, const std::string&) {
      return c.fail("未知子命令: " + word + "（可用: " + usage(rows) + "）");
    });
  };
  return hx::RunAi(rows, d, words);
}

}  // namespace hx::remind
