#include "remind/schema.h"

#include <algorithm>
#include <utility>

#include "frame/capability.h"

namespace hx::remind {
namespace {

using hx::json::Value;
using Params = std::vector<std::pair<std::string, std::string>>;
using Body = std::vector<std::pair<std::string, std::string>>;  // member → raw JSON value

std::string q(const std::string& s) { return "\"" + s + "\""; }

// A compact JSON body with members in the given order.
std::string compactBody(const Body& b) {
  std::string json = "{";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) json += ",";
    json += q(b[i].first) + ":" + b[i].second;
  }
  return json + "}";
}

struct Builder {
  std::string base;
  std::vector<hx::RouteDoc> routes;

  void add(const std::string& method, const std::string& path, const std::string& desc, const Params& params,
           const std::string& example) {
    routes.push_back({method, path, desc, params, example});
  }
  std::string get(const std::string& path) const { return "curl.exe " + base + path; }
  std::string post(const std::string& path) const { return "curl.exe -X POST " + base + path; }
  std::string del(const std::string& path) const { return "curl.exe -X DELETE " + base + path; }
  std::string withBody(const std::string& method, const std::string& path, const Body& b) const {
    return "curl.exe -X " + method + " -H \"Content-Type: application/json\" -d " + hx::cmdQuoted(compactBody(b)) +
           " " + base + path;
  }
};

const std::pair<const char*, const char*> kCLI[] = {
    {"hx-remind ai add --title 标题 --time \"17:30\" [--repeat daily|weekly|monthly|none] [--weekday 0-6] [--monthday "
     "1-31] [--note 备注]",
     "新增提醒（weekly 可指定星期几，monthly 可指定几号；--time 传 YYYY-MM-DD HH:MM 即指定日期）"},
    {"hx-remind ai list", "列出全部提醒"},
    {"hx-remind ai edit --id n [--title 新标题] [--time 时间] [--repeat none|daily|weekly|monthly] [--weekday 0-6] "
     "[--monthday 1-31] [--note 备注] [--lead 0-180] [--snooze 1-120] [--on true|false]",
     "编辑提醒（含重复策略与提前/稍后策略，只传需改字段）"},
    {"hx-remind ai del --id n", "删除提醒"},
    {"hx-remind ai enable --id n --on true|false", "启用/停用提醒"},
    {"hx-remind ai pom start|pause|resume|reset|skip", "番茄钟操作"},
    {"hx-remind ai pom config --work 25 --break 5", "自定义番茄工作/休息时长（0.5-180 分钟，0.5 步进）"},
    {"hx-remind ai pom", "查看番茄钟状态"},
    {"hx-remind ai salary", "查看veru状态（今日已赚/时薪/各状态分钟数）"},
    {"hx-remind ai salary clock --status slack", "切换状态：work 上班 | slack 摸鱼 | rest 下班休息 | study 学习 | studyrest 休息"},
    {"hx-remind ai salary config --mode work --daily 8 --overtime 2 --pay 12000 --month-days 22 --ot-on true --ot-pay 30",
     "配置veru（只传需改字段；--ot-pay 为加班费元/小时）"},
    {"hx-remind ai salary reset", "清零今日累计并回到休息状态"},
    {"hx-remind ai pet show|hide", "显示/隐藏桌宠"},
    {"hx-remind ai pet say --text 爸爸我在呢", "让桌宠说一句话（气泡 5 秒）"},
    {"hx-remind ai pet", "查看桌宠状态"},
    {"hx-remind ai avatar --file 图片路径 [--x --y --w --h]", "设置自定义头像（裁正方形→256×256）"},
    {"hx-remind ai avatar --reset", "恢复默认萌宠头像"},
    {"hx-remind ai set-name --name 爸爸", "修改宠物/提醒文案里的称呼"},
    {"hx-remind ai tools", "查看工具模块状态（启停 / 是否在运行）"},
    {"hx-remind ai tools --open clip", "唤起或启动剪贴板历史（pass 同理）"},
    {"hx-remind ai tools --tool clip --enable", "启用剪贴板模块（--disable 停用；同时 open 可立即拉起）"},
    {"hx-remind ai test --id n", "立即触发演示弹窗"},
    {"hx-remind ai schema", "输出本能力清单"},
    {"（通用）--port 9800 或环境变量 HX_REMIND_PORT", "指定 HTTP 控制通道端口"},
};

}  // namespace

std::vector<AiToolDoc> aiToolsDocs() {
  auto schemaOf = [](int port) { return "curl.exe http://127.0.0.1:" + std::to_string(port) + "/api/ai/schema"; };
  return {
      {"box", "工具箱 · 提醒/番茄钟/桌宠", "hxbox.exe", 9800, "定时提醒、番茄钟、桌宠、子工具启停（本程序）", true,
       schemaOf(9800),
       {"hxbox.exe ai add --title 站会 --time \"09:30\" --repeat weekly --weekday 1", "hxbox.exe ai list",
        "hxbox.exe ai pom start", "hxbox.exe ai tools --open clip", "hxbox.exe ai pet say --text 该喝水啦"}},
      {"clip", "剪贴板历史", "hxclip.exe", 9200, "自动记录复制的文本/图片/文件，可搜索、置顶、写回", true, schemaOf(9200),
       {"hxclip.exe ai list --type text --limit 10", "hxclip.exe ai get --index 3", "hxclip.exe ai copy --index 3",
        "hxclip.exe ai search --q 关键词"}},
      {"pass", "密码库", "hx-pass.exe", 9720, "密码与凭据管理（涉及主密码的操作需用户明示授权）", true, schemaOf(9720),
       {"hx-pass.exe ai status --vault D:\\vault.dat", "hx-pass.exe ai list --vault D:\\vault.dat --master 主密码",
        "hx-pass.exe ai copy --vault D:\\vault.dat --master 主密码 --id 1", "hx-pass.exe ai generate --length 16"}},
      {"notes", "云笔记", "hxnotes.exe", 9600, "本地 Markdown 笔记 + 定时同步", true, schemaOf(9600),
       {"hxnotes.exe ai list", "hxnotes.exe ai read --name 日记.md",
        "hxnotes.exe ai write --name 日记.md --content \"# 正文\"", "hxnotes.exe ai search --q 关键词"}},
      {"vpn", "VPN 代理", "hxvpn-client.exe", 9090, "全局/白名单分流出网（改配置走 HTTP /api/config，连接日志 /api/logs）",
       true, schemaOf(9090),
       {"hxvpn-client.exe ai status", "hxvpn-client.exe ai mode whitelist", "hxvpn-client.exe ai whitelist",
        "curl.exe http://127.0.0.1:9090/api/logs"}},
      {"tunnel", "内网穿透", "hxtunnel-client.exe", 9100, "内网服务穿透发布（无 ai 子命令，全部走 HTTP）", false,
       schemaOf(9100),
       {"curl.exe http://127.0.0.1:9100/api/status", "curl.exe -X POST http://127.0.0.1:9100/api/connect"}},
      {"salary", "veru", "hxbox.exe", 9800, "实时时薪计价 · 带薪摸鱼 · 学习计时（内置，工作/学习双模式）", true,
       schemaOf(9800),
       {"hxbox.exe ai salary status", "hxbox.exe ai salary clock --status slack",
        "hxbox.exe ai salary config --mode work --daily 8 --pay 12000 --month-days 22 --ot-on true --ot-pay 30",
        "hxbox.exe ai salary reset"}},
  };
}

Value aiSchema(int port, Edition ed) {
  const bool hub = ed == Edition::Hub;
  Builder b;
  b.base = "http://127.0.0.1:" + std::to_string(port);

  b.add("GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, b.get("/api/ai/schema"));
  b.add("GET", "/api/reminders", "列出全部提醒（含 enabled/last_fired/snoozed_until/muted_today）", {},
        b.get("/api/reminders"));
  b.add("POST", "/api/reminders", "新增提醒（title 必填；time 支持 HH:MM 或 YYYY-MM-DD HH:MM）",
        {{"title", "标题（必填）"},
         {"time", "HH:MM 或 YYYY-MM-DD HH:MM"},
         {"repeat", "none 指定日期 | daily 每天 | weekly 每周 | monthly 每月（缺省自动推断）"},
         {"weekday", "每周星期几 0=周日 .. 6=周六（weekly 可空，默认今天）"},
         {"month_day", "每月几号 1-31（monthly 可空，默认今天；小月自动落到月末）"},
         {"note", "备注（可选）"},
         {"datetime", "等价于 time 传完整日期时刻（可选）"}},
        b.withBody("POST", "/api/reminders",
                   {{"title", q("站会")}, {"time", q("09:30")}, {"repeat", q("weekly")}, {"weekday", "1"}}));
  b.add("PUT", "/api/reminders/{id}",
        "部分更新（只传需改字段；enabled 启停；lead_min/snooze_min 提醒策略；不存在返回 404）",
        {{"id", "提醒编号"},
         {"title", "新标题"},
         {"time", "HH:MM 或完整日期时刻"},
         {"repeat", "none|daily|weekly|monthly"},
         {"weekday", "每周星期几 0-6"},
         {"month_day", "每月几号 1-31"},
         {"note", "备注"},
         {"enabled", "true/false"},
         {"lead_min", "提前提醒分钟 0-180"},
         {"snooze_min", "稍后提醒间隔 1-120"}},
        b.withBody("PUT", "/api/reminders/1", {{"enabled", "false"}, {"lead_min", "5"}, {"snooze_min", "10"}}));
  b.add("DELETE", "/api/reminders/{id}", "删除提醒", {{"id", "提醒编号"}}, b.del("/api/reminders/1"));
  b.add("POST", "/api/reminders/{id}/test", "立即触发该提醒的演示弹窗（不改动 last_fired）", {{"id", "提醒编号"}},
        b.post("/api/reminders/1/test"));
  b.add("GET", "/api/pomodoro", "番茄钟状态：state(空闲|工作|休息|暂停) / remaining_sec / today_done / work_min / break_min",
        {}, b.get("/api/pomodoro"));
  b.add("POST", "/api/pomodoro/start", "开始番茄（工作阶段计时）", {}, b.post("/api/pomodoro/start"));
  b.add("POST", "/api/pomodoro/pause", "暂停（冻结剩余时间）", {}, b.post("/api/pomodoro/pause"));
  b.add("POST", "/api/pomodoro/resume", "继续（恢复到暂停前阶段）", {}, b.post("/api/pomodoro/resume"));
  b.add("POST", "/api/pomodoro/reset", "重置回空闲（今日完成数保留）", {}, b.post("/api/pomodoro/reset"));
  b.add("POST", "/api/pomodoro/skip", "跳过当前阶段（工作→休息不计完成数，休息→工作）", {}, b.post("/api/pomodoro/skip"));
  b.add("POST", "/api/pomodoro/config", "自定义番茄时长（0.5-180 分钟，0.5 步进）；空闲/暂停即时生效，运行中下一阶段生效",
        {{"work", "工作时长（分钟）"}, {"break", "休息时长（分钟）"}, {"work_min", "同 work"}, {"break_min", "同 break"}},
        b.withBody("POST", "/api/pomodoro/config", {{"work", "25"}, {"break", "5"}}));
  b.add("GET", "/api/settings", "读取设置：nickname / work_min / break_min / lead_default / snooze_default / sound / pet_visible",
        {}, b.get("/api/settings"));
  if (hub) b.add("GET", "/api/tools", "工具模块状态：clip/pass/notes/vpn/tunnel/salary 的 enabled（启停）与 running（进程是否在跑）", {},
        b.get("/api/tools"));
  if (hub) b.add("POST", "/api/tools", "启停/唤起工具模块：enabled 持久化开关（抽屉/菜单/自启动同步生效），open=true 唤起或启动",
        {{"tool", "clip | pass | notes | vpn | tunnel | salary"},
         {"enabled", "true/false（省略=不变）"},
         {"open", "true=唤起或启动"}},
        b.withBody("POST", "/api/tools", {{"tool", q("clip")}, {"enabled", "true"}, {"open", "true"}}));
  b.add("POST", "/api/settings", "部分更新设置（nickname / work_min / break_min / sound / pet_visible）",
        {{"nickname", "称呼（非空）"},
         {"work_min", "工作时长"},
         {"break_min", "休息时长"},
         {"sound", "true/false 提示音"},
         {"pet_visible", "true/false 桌宠可见"}},
        b.withBody("POST", "/api/settings", {{"nickname", q("爸爸")}, {"sound", "false"}}));
  b.add("GET", "/api/pet", "桌宠状态：visible / x / y / avatar(default|custom) / nickname", {}, b.get("/api/pet"));
  b.add("POST", "/api/pet/show", "显示桌宠（持久化 pet_visible）", {}, b.post("/api/pet/show"));
  b.add("POST", "/api/pet/hide", "隐藏桌宠（持久化 pet_visible）", {}, b.post("/api/pet/hide"));
  b.add("POST", "/api/pet/say", "让桌宠说一句话（气泡 5 秒）", {{"text", "要说的话（非空）"}},
        b.withBody("POST", "/api/pet/say", {{"text", q("主人，该喝水啦")}}));
  b.add("POST", "/api/pet/avatar", "设置/恢复自定义头像：传 path(+可选 x/y/w/h 原图坐标) 或 reset=true",
        {{"path", "图片路径（jpg/jpeg/png/gif/bmp）"},
         {"x", "裁切起点 X（可空）"},
         {"y", "裁切起点 Y（可空）"},
         {"w", "裁切宽（可空）"},
         {"h", "裁切高（可空）"},
         {"reset", "true 恢复默认萌宠"}},
        b.withBody("POST", "/api/pet/avatar",
                   {{"path", q("D:\\\\\\\\photo.jpg")}, {"x", "100"}, {"y", "50"}, {"w", "400"}, {"h", "400"}}));
  if (hub) b.add("GET", "/api/salary",
        "veru：今日收益快照（earned 时薪 base_min/ot_min/free_min/rest_min/status）+ 配置；工作模式 status=work|slack|rest，学习模式 "
        "status=study|studyrest",
        {}, b.get("/api/salary"));
  if (hub) b.add("POST", "/api/salary",
        "veru：部分更新配置（只传需改字段）：mode 工作/学习模式 / daily_hours 每日时长 / overtime_hours 加班时长 / monthly_pay 月薪 / "
        "month_days 每月天数 / has_ot_pay 是否有加班费 / ot_pay 加班费",
        {{"mode", "work | study"},
         {"daily_hours", "每日工作/学习时长（小时）"},
         {"overtime_hours", "每日加班时长（小时）"},
         {"monthly_pay", "月薪（元）"},
         {"month_days", "每月工作天数（天，省略按 21.75 天折算）"},
         {"has_ot_pay", "true/false 是否有加班费"},
         {"ot_pay", "加班费（元/小时）"}},
        b.withBody("POST", "/api/salary",
                   {{"mode", q("work")},
                    {"daily_hours", "8"},
                    {"overtime_hours", "2"},
                    {"monthly_pay", "12000"},
                    {"has_ot_pay", "true"},
                    {"ot_pay", "30"}}));
  if (hub) b.add("POST", "/api/salary/clock", "切换当前状态：工作模式 work 上班|slack 摸鱼|rest 下班休息；学习模式 study 学习|studyrest 休息",
        {{"status", "work | slack | rest | study | studyrest"}},
        b.withBody("POST", "/api/salary/clock", {{"status", q("slack")}}));

  hx::DocParams cli;
  for (const auto& [cmd, desc] : kCLI) {
    std::string_view c = cmd;
    if (!hub && (c.find(" ai salary") != c.npos || c.find(" ai tools") != c.npos)) continue;
    cli.emplace_back(cmd, desc);
  }
  Value tools = Value::array();
  for (const auto& t : hub ? aiToolsDocs() : std::vector<AiToolDoc>{}) {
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

  Value doc = Value::object();
  doc["app"] = "禾岫提醒";
  doc["exe"] = "hx-remind";
  doc["port"] = port;
  doc["version"] = hub ? "3.7.3" : "2.1.0";
  doc["desc"] =
      "桌面定时提醒 + 番茄钟工具：到点弹原生置顶提醒窗（知道了/稍后10分钟/今日不再提醒），番茄钟工作休息自动切换并计数；Win32 原生窗口 + "
      "托盘常驻，HTTP 仅为本机 AI 控制通道";
  doc["endpoints"] = hx::routeDocs(b.routes, {});
  doc["cli"] = hx::cliDocs(cli);
  if (hub) doc["tools"] = tools;
  return doc;
}

}  // namespace hx::remind
