// The hub's table of actions: the rows it serves, prints and documents.
#include "cmd/hx-box/actions.h"

#include <utility>

#include "frame/http/api.h"
#include "remind/schema.h"

namespace hx::box {
namespace {

using hx::Action;
using hx::Actions;
using hx::json::Value;

// The tools switches, which the document lists between reading and writing
// the settings.
Actions hubToolRows(const HubHandlers& h) {
  Actions t;
  Action a;

  a = {};
  a.path = "/api/tools",
  a.desc = "工具模块状态：clip/pass/notes/vpn/tunnel/salary 的 enabled（启停）与 running（进程是否在跑）";
  a.route = h.tools;
  t.push_back(a);

  // The one variable serves every row, so it is blanked first; otherwise this row would inherit
  // the route and text of the GET row above.
  a = {};
  a.method = "POST", a.path = "/api/tools";
  a.desc = "启停/唤起工具模块：enabled 持久化开关（抽屉/菜单/自启动同步生效），open=true 唤起或启动";
  a.params = {{"tool", "clip | pass | notes | vpn | tunnel | salary"},
              {"enabled", "true/false（省略=不变）"},
              {"open", "true=唤起或启动"}};
  a.body = R"({"tool":"clip","enabled":true,"open":true})";
  // No route is set here: h.tools hangs on the GET row of the same path, and the two /api/salary
  // rows below are split the same way.
  t.push_back(a);
  return t;
}

// The salary forwarding and the routes the document leaves out.
Actions hubRows(const HubHandlers& h) {
  Actions t;
  Action a;

  a = {};
  a.path = "/api/salary";
  a.desc =
      "veru：今日收益快照（earned 时薪 base_min/ot_min/free_min/rest_min/status）+ 配置；工作模式 status=work|slack|rest，学习模式 "
      "status=study|studyrest";
  a.route = h.salary;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/salary";
  a.desc =
      "veru：部分更新配置（只传需改字段）：mode 工作/学习模式 / daily_hours 每日时长 / overtime_hours 加班时长 / monthly_pay 月薪 / "
      "month_days 每月天数 / has_ot_pay 是否有加班费 / ot_pay 加班费";
  a.params = {{"mode", "work | study"},
              {"daily_hours", "每日工作/学习时长（小时）"},
              {"overtime_hours", "每日加班时长（小时）"},
              {"monthly_pay", "月薪（元）"},
              {"month_days", "每月工作天数（天，省略按 21.75 天折算）"},
              {"has_ot_pay", "true/false 是否有加班费"},
              {"ot_pay", "加班费（元/小时）"}};
  a.body = R"({"mode":"work","daily_hours":8,"overtime_hours":2,"monthly_pay":12000,"has_ot_pay":true,"ot_pay":30})";
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/salary/clock";
  a.desc = "切换当前状态：工作模式 work 上班|slack 摸鱼|rest 下班休息；学习模式 study 学习|studyrest 休息";
  a.params = {{"status", "work | slack | rest | study | studyrest"}};
  a.body = R"({"status":"slack"})";
  // The same h.salary is given to three paths: /api/salary, this one and /api/salary/reset.
  a.route = h.salary;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/salary/reset", a.undocumented = true, a.route = h.salary;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/tools/exit", a.undocumented = true, a.route = h.toolExit;
  t.push_back(a);

  a = {};
  a.path = "/api/status", a.undocumented = true, a.route = h.status;
  t.push_back(a);

  a = {};
  a.path = "/api/ui/audit", a.undocumented = true, a.route = h.audit;
  t.push_back(a);
  return t;
}

// Takes the rows by value, so they can be moved out of its own copy; they land at the end of the
// table in their old order.
void append(Actions& to, Actions more) {
  for (Action& a : more) to.push_back(std::move(a));
}

Value toolsDoc() {
  Value tools = Value::array();
  for (const auto& t : remind::aiToolsDocs()) {
    Value v = Value::object();
    v["id"] = t.id;
    v["name"] = t.name;
    v["exe"] = t.exe;
    v["port"] = t.port;
    v["desc"] = t.desc;
    v["has_cli"] = t.hasCLI;
    v["schema"] = t.schema;
    v["examples"] = t.examples;
    tools.push_back(v);
  }
  return tools;
}

// The row of the document itself, whose reply is made once from the port.
Action schemaRow(int port) {
  Action a = hx::SchemaRow(hx::kSchemaDesc);
  // The document is made when this function runs, not while the row is built. aiSchema calls
  // hubActions, which calls schemaRow again, so building it here would recurse without end. The
  // port is captured by value because the row outlives this call.
  a.fixed = [port](hx::http::Response& w) { hx::http::writeJSON(w, aiSchema(port)); };
  return a;
}

}  // namespace

Actions hubActions(const HubDeps& deps, const remind::RemindDeps& rd, const pet::PetDeps& pd, const remind::AiIO* io) {
  HubHandlers h = hubHandlers(deps);
  Actions t{schemaRow(deps.port)};
  // The tool rows are handed to remindRows instead of being appended, so that it can place them
  // among the settings rows.
  append(t, remind::remindRows(rd, hubToolRows(h)));
  append(t, pet::petRows(pd));
  append(t, hubRows(h));
  append(t, remind::aiWordRows(io, remind::Edition::Hub, aiSchema));
  return t;
}

// Without the reminder rows to sit among, the tool rows are appended directly here. The pet rows
// and the `ai` words are left out.
std::vector<std::pair<std::string, hx::http::Handler>> hubRoutes(const HubDeps& deps) {
  HubHandlers h = hubHandlers(deps);
  Actions t{schemaRow(deps.port)};
  append(t, hubToolRows(h));
  append(t, hubRows(h));
  return remind::routesOf(t);
}

// The table is built with only the port filled in, so hubHandlers, remindRows and petRows must
// accept default-made dependencies. io stays null by default, which gives the `ai` words no
// runners.
Value aiSchema(int port) {
  HubDeps d;
  d.port = port;
  return hx::CapabilityDoc(remind::docHead(port, kHubVersion), hubActions(d, {}, {}), remind::aiExamples(port), {},
                           {{"tools", toolsDoc()}});
}

void registerRoutes(hx::http::Server& s, const HubChannel& c) {
  auto add = [&](const std::string& pattern, hx::http::Handler h) {
    // wrap may be empty, and the handler is then registered as it is. Both loops below go through
    // here, so the weather routes are wrapped like the table's.
    s.Handle(pattern, c.wrap ? c.wrap(pattern, std::move(h)) : std::move(h));
  };
  for (auto& [pattern, h] : remind::routesOf(hubActions(c.hub, c.remind, c.pet))) add(pattern, std::move(h));
  for (auto& [pattern, h] : weatherRoutes(c.weather)) add(pattern, std::move(h));
}

int aiMainWith(const std::vector<std::string>& args, const remind::AiIO& io) {
  // The rows get a pointer to io, not a copy. The table is a temporary that ends with this
  // statement, so it does not outlive the caller's io.
  return remind::dispatchAi(hubActions(HubDeps{}, {}, {}, &io), args, io);
}

int aiMain(const std::vector<std::string>& args) {
  const remind::AiIO io = remind::liveAiIO();
  return aiMainWith(args, io);
}

}  // namespace hx::box
