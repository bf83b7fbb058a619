// hx-disk's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document; beside them the
// one-shot runs its command lines name.
#include "actions.h"

#include "api.h"
#include "clean.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::disk {
namespace {

// The answer to every `ai` word but schema: the program's other faces are
// its flags.
int otherWords() {
  // Printing is the outcome: nothing else is said when standard output is gone.
  (void)aiOutTo(
      json::Map({{"error", "可用子命令：ai schema（其余能力请用 -headless / -clean-candidates）"}, {"ok", false}}), "");
  // Shares the exit code 2 that the headless command line documents for wrong parameters, so a
  // script can tell a bad word from a failed run (1).
  return 2;
}

// The program's command lines in the document: it has no `ai` words.
void addCommandLines(Actions* t) {
  // Each pair is a command line and its text; the text is what the capability document shows, so
  // it has to follow addOneShotFlags and runOneShot when those change.
  const char* lines[][2] = {
      {"hx-disk.exe -headless -path \"C:\\Windows\" [-depth 0] [-include-system] [-out D:\\scan.json]",
       "无头扫描，JSON 输出到文件或 stdout；成功退出码 0，失败/中止 1，参数错误 2"},
      {"hx-disk.exe -clean-candidates [-out D:\\cands.json]",
       "只列证据化清理候选（档位/大小/时间/占用），不删除任何文件"},
      {"hx-disk.exe -export-clean-log D:\\clean-log.csv", "把落盘的清理记录导出为 CSV"},
      {"hx-disk.exe -hidden", "启动到托盘不弹主窗口（供工具箱静默拉起）"},
      {"hx-disk.exe -api-port 28810", "覆盖 AI 控制端口（默认 28810）"},
  };
  // Numbers the rows from 0 so the listing keeps this order: the -headless line gets 0 and the
  // -api-port line gets 4.
  int at = 0;
  for (auto& [cli, text] : lines) {
    Action a;
    a.cli = cli, a.cliDesc = text, a.cliAt = at++;
    t->push_back(a);
  }
}

}  // namespace

// Builds the whole table anew on each call. Rows with a route serve the channel, rows with a cli
// only describe a command line, and the schema row carries both a word and a route. Only the
// status and schema routes capture port; the examples get it through base.
Actions diskActions(int port) {
  const std::string base = Format("http://127.0.0.1:%d", port);
  Actions t;
  Action a;

  // One Action is reused for all rows, so it is cleared before each. Without the reset a row would
  // inherit what it does not set itself: /api/candidates would show the depth parameter and curl
  // example of the task row above it.
  a = {};
  a.path = "/api/status", a.desc = "服务与最近一次扫描/清理的状态（scanning 为 true 表示有任务在跑）";
  a.route = [port](const http::Request& r, http::Response& w) { statusRoute(port, r, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/scan", a.desc = "启动一次扫描并立即返回任务 id；同一时间只允许一个扫描任务";
  a.params = {{"path", "要扫描的盘符或目录绝对路径，如 D:\\\\ 或 C:\\\\Windows"},
              {"depth", "目录层数，0 或缺省 = 不限制（统计全部文件，树只展开到该层）"},
              {"include_system", "是否记录系统目录（默认 false，仅影响结果标记/后续清理候选可勾选）"}};
  // Forward slashes keep the example body valid JSON without doubled backslashes.
  a.body = R"({"path":"C:/Windows","depth":0})";
  a.route = scanRoute;
  t.push_back(a);

  // The task routes: served under "/api/scan/", listed with the id's place.
  a = {};
  a.path = "/api/scan/", a.undocumented = true;
  a.route = scanTaskRoute;
  t.push_back(a);

  a = {};
  // Only describes the task lookup and has no route, since the row above serves it. The limits in
  // its text are enforced elsewhere: 0 to 8 in scanTaskRoute, 800 nodes by the budget in
  // scanResult.
  a.path = "/api/scan/{id}",
  a.desc = "查询任务进度与结果（state=running/done/aborted/failed；返回 root 树 + top_files）";
  a.params = {{"id", "POST /api/scan 返回的任务 id（路径里）"},
              {"depth", "返回目录树的层数，0~8，缺省 3（超过 800 个节点会自动截断）"}};
  a.example = "curl.exe " + base + "/api/scan/3f2a9c01?depth=2";
  t.push_back(a);

  a = {};
  a.path = "/api/candidates";
  a.desc =
      "列出证据化清理候选（A 放心清 / B 需确认 / C 只报告），每项含大小、最后修改/访问时间、独占句柄占用、可重建、可还原；C "
      "档无删除入口";
  a.route = candidatesRoute;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/clean";
  a.desc =
      "按候选 id 清理：先 dry-run 剔除被占用/权限不足/被引用/不可达条目，再送系统回收站；必须 confirm:true（dry_run:true "
      "可只预演）";
  // cleanRoute also accepts a single id under "id" when ids is empty; only the list form is
  // documented here.
  a.params = {{"ids", "候选 id 数组（来自 /api/candidates，C 档会被拒绝）"},
              {"confirm", "必须为 true，缺失时返回 400 且不删除任何文件"},
              {"dry_run", "true 时只预演可删性并返回剔除原因，不删除任何文件"}};
  a.body = R"({"ids":["old-logs"],"confirm":true})";
  a.route = cleanRoute;
  t.push_back(a);

  a = {};
  a.path = "/api/clean-log", a.desc = "查询落盘清理记录（时间/路径/大小/结果/哈希）；format=csv 直接导出 CSV";
  // A limit that is not a number from 1 to 1000000 does not fail the request; cleanLogRoute then
  // keeps the default of 5.
  a.params = {{"limit", "返回最近多少批，缺省 5"}, {"format", "json（默认）或 csv"}};
  a.example = "curl.exe \"" + base + "/api/clean-log?limit=3\"";
  a.route = cleanLogRoute;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/restore";
  a.desc = "一键还原某次清理（默认最近一批），从回收站移回原路径并校验 SHA-256；必须 confirm:true";
  a.params = {{"batch_id", "要还原的批次 id，省略=最近一批"}, {"confirm", "必须为 true"}};
  a.body = R"({"confirm":true})";
  a.route = restoreRoute;
  t.push_back(a);

  // One row stands for both methods, because configRoute itself tells GET from POST.
  a = {};
  a.path = "/api/config", a.desc = "读取配置（默认路径/层数/是否允许系统目录候选），POST 同结构写回";
  a.params = {{"default_path", "上次扫描路径（下次启动回填）"},
              {"default_depth", "默认扫描层数，0=不限制"},
              {"include_system", "是否允许勾选系统目录候选（默认 false）"}};
  a.route = configRoute;
  t.push_back(a);

  a = SchemaRow("机器可读能力清单（本 JSON，含接口/参数/示例/无头命令/示例问法）");
  // The document's only `ai` word; it has no command line of its own.
  a.word = "schema";
  // The table and aiSchema refer to each other: aiSchema builds its document from diskActions.
  // That ends only because the calls to aiSchema sit inside lambdas that run later; calling it
  // while the table is being built would recurse without end.
  a.ai = [](const std::vector<std::string>&) {
    // Printing is the outcome: nothing else is said when standard output is gone.
    (void)aiOutTo(aiSchema(envPort(ids::hxDisk)), "");
    return 0;
  };
  a.route = [port](const http::Request&, http::Response& w) {
    http::JSONReply o;
    o.status = 200;
    http::writeJSON(w, aiSchema(port), o);
  };
  t.push_back(a);

  addCommandLines(&t);
  return t;
}

// Rebuilds the action table for the given port and turns it into the document, so a row added to
// diskActions appears here without further work. The example questions are the one part that does
// not come from the table.
json::Value aiSchema(int port) {
  const ExampleMaker example = CurlExamples(Format("http://127.0.0.1:%d", port), CurlForm::HeaderBodyUrl);
  DocHead head;
  head.app = kAppName, head.exe = "hx-disk", head.port = port, head.version = kVersion;
  head.desc =
      "磁盘占用可视化与安全清理：快速扫描（FindFirstFileExW 并发）、目录排行、矩形占比图、候选式送回收站清理、CSV/Markdown 导出";
  return CapabilityDoc(head, diskActions(port), example, DocForm{},
                       {{"example_questions", json::Value::array({
                                                  "帮我看看 C 盘哪里占地方",
                                                  "列出能安全清理的东西，先别删（A/B/C 档位和证据一起给我）",
                                                  "把 A 档放心清的临时文件清掉，删完告诉我释放了多少",
                                                  "预演一下清理会跳过哪些文件、为什么",
                                                  "刚才那次清理帮我还原回来，并核对哈希",
                                                  "D 盘 20GB 以上目录扫一遍，给我最大的前十个目录",
                                                  "这个扫描结果导出一份 CSV 给我",
                                              })}});
}

void registerRoutes(http::Server& s, int port) {
  // The config reply names the port actually served.
  setServedPort(port);
  // Comes after setServedPort, so a request to /api/config cannot read the port before it has been
  // stored.
  AddRoutes(s, diskActions(port));
}

int aiMain(const std::vector<std::string>& args) {
  // Every word but schema is a flag of the program's own.
  AiDispatch d;
  // A missing word and an unknown word get the same answer; the unknown word itself is not
  // repeated in it.
  d.missing = [] { return otherWords(); };
  d.unknown = [](const std::string&, const std::vector<std::string>&) { return otherWords(); };
  return RunAi(diskActions(envPort(ids::hxDisk)), d, args);
}

OneShotFlags addOneShotFlags(FlagSet& fs) {
  OneShotFlags f;
  f.headless = fs.Bool("headless", false, "无头扫描：扫描指定路径并输出 JSON 后退出");
  f.candidates = fs.Bool("clean-candidates", false, "只列出清理候选（不删除任何文件）后退出");
  f.path = fs.String("path", "", "无头模式要扫描的盘符或目录");
  f.scan = fs.String("scan", "", "同 -path（兼容写法）");
  f.depth = fs.Int("depth", 0, "扫描目录层数（0=不限制）");
  f.includeSystem = fs.Bool("include-system", false, "允许勾选系统目录清理候选");
  f.out = fs.String("out", "", "无头模式 JSON 输出文件（缺省写 stdout）");
  f.exportLog = fs.String("export-clean-log", "", "导出清理记录 CSV 到指定文件后退出");
  return f;
}

// The pointers are null until addOneShotFlags has filled them, so call this only with its result
// and after the command line is parsed. -path, -depth or -out alone do not make a run one-shot.
bool isOneShot(const OneShotFlags& f) { return !f.exportLog->empty() || *f.candidates || *f.headless; }

// The first match wins: -export-clean-log beats -clean-candidates, which beats -headless. The
// headless scan is the fall-through and is not tested for, so call this only when isOneShot is
// true; otherwise a plain start would end up in runHeadless.
int runOneShot(const OneShotFlags& f) {
  if (!f.exportLog->empty()) {
    if (std::string err = exportCleanLogCSV(*f.exportLog, 0); !err.empty()) {
      PrintStderr("导出清理记录失败：" + err + "\n");
      return 1;
    }
    aiWriteText("清理记录已导出：" + *f.exportLog + "\n");
    return 0;
  }
  aiStdoutSetup();
  if (*f.candidates) {
    // System folders are included by the command line's flag here, whereas /api/candidates reads
    // the saved setting.
    if (std::string err = aiOutTo(candidateListing(*f.includeSystem), *f.out); !err.empty()) {
      PrintStderr(err + "\n");
      return 1;
    }
    return 0;
  }
  // -scan counts only when -path is empty; with both given, -path is scanned.
  return runHeadless(f.path->empty() ? *f.scan : *f.path, *f.depth, *f.includeSystem, *f.out);
}

}  // namespace hx::disk
