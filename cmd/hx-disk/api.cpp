// hx-disk's control channel, capability document and headless scan.
#include "api.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/file.h"
#include "frame/httpapi.h"
#include "frame/text.h"
#include "settings.h"

namespace hx::disk {
namespace {

std::atomic<int> serverPort{0};

void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

void fail(http::Response& w, int status, const std::string& msg) {
  reply(w, status, json::Map({{"error", msg}, {"ok", false}}));
}

bool wantGET(const http::Request& r, http::Response& w) {
  if (r.method == "GET") return true;
  fail(w, 405, "该接口仅支持 GET 请求");
  return false;
}

bool wantPOST(const http::Request& r, http::Response& w) {
  if (r.method == "POST") return true;
  fail(w, 405, "该接口仅支持 POST 请求");
  return false;
}

// The body decoded by the decoder; false with the 400 reply written.
bool readBody(const http::Request& r, http::Response& w, const http::Decoder& d) {
  std::string err = http::readJSON(r, d);
  if (err.empty()) return true;
  fail(w, 400, "请求体不是合法 JSON：" + err);
  return false;
}

std::string wrongKind(std::string_view key) { return "字段 " + std::string(key) + " 类型不对"; }

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool parseInt(std::string_view text, int64_t* out) {
  std::string_view s = TrimSpace(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (i == start) return false;
  *out = neg ? -v : v;
  return true;
}

int envPort() {
  int64_t v = 0;
  if (parseInt(envOr("HX_DISK_PORT", ""), &v) && v >= 1 && v <= 65535) return int(v);
  return kDefaultPort;
}

json::Value diskSchema(int port) {
  const std::string base = Format("http://127.0.0.1:%d", port);
  auto get = [&](const char* path) { return "curl.exe " + base + path; };
  auto post = [&](std::string_view body, const char* path) {
    return "curl.exe -X POST -H \"Content-Type: application/json\" -d " + cmdQuoted(body) + " " + base + path;
  };
  std::vector<RouteDoc> routes = {
      {"GET", "/api/status", "服务与最近一次扫描/清理的状态（scanning 为 true 表示有任务在跑）", {}, get("/api/status")},
      {"POST", "/api/scan", "启动一次扫描并立即返回任务 id；同一时间只允许一个扫描任务",
       {{"path", "要扫描的盘符或目录绝对路径，如 D:\\\\ 或 C:\\\\Windows"},
        {"depth", "目录层数，0 或缺省 = 不限制（统计全部文件，树只展开到该层）"},
        {"include_system", "是否记录系统目录（默认 false，仅影响结果标记/后续清理候选可勾选）"}},
       post(R"({"path":"C:/Windows","depth":0})", "/api/scan")},
      {"GET", "/api/scan/{id}", "查询任务进度与结果（state=running/done/aborted/failed；返回 root 树 + top_files）",
       {{"id", "POST /api/scan 返回的任务 id（路径里）"},
        {"depth", "返回目录树的层数，0~8，缺省 3（超过 800 个节点会自动截断）"}},
       get("/api/scan/3f2a9c01?depth=2")},
      {"GET", "/api/candidates",
       "列出证据化清理候选（A 放心清 / B 需确认 / C 只报告），每项含大小、最后修改/访问时间、独占句柄占用、可重建、可还原；C "
       "档无删除入口",
       {}, get("/api/candidates")},
      {"POST", "/api/clean",
       "按候选 id 清理：先 dry-run 剔除被占用/权限不足/被引用/不可达条目，再送系统回收站；必须 confirm:true（dry_run:true "
       "可只预演）",
       {{"ids", "候选 id 数组（来自 /api/candidates，C 档会被拒绝）"},
        {"confirm", "必须为 true，缺失时返回 400 且不删除任何文件"},
        {"dry_run", "true 时只预演可删性并返回剔除原因，不删除任何文件"}},
       post(R"({"ids":["old-logs"],"confirm":true})", "/api/clean")},
      {"GET", "/api/clean-log", "查询落盘清理记录（时间/路径/大小/结果/哈希）；format=csv 直接导出 CSV",
       {{"limit", "返回最近多少批，缺省 5"}, {"format", "json（默认）或 csv"}},
       "curl.exe \"" + base + "/api/clean-log?limit=3\""},
      {"POST", "/api/restore", "一键还原某次清理（默认最近一批），从回收站移回原路径并校验 SHA-256；必须 confirm:true",
       {{"batch_id", "要还原的批次 id，省略=最近一批"}, {"confirm", "必须为 true"}},
       post(R"({"confirm":true})", "/api/restore")},
      {"GET", "/api/config", "读取配置（默认路径/层数/是否允许系统目录候选），POST 同结构写回",
       {{"default_path", "上次扫描路径（下次启动回填）"},
        {"default_depth", "默认扫描层数，0=不限制"},
        {"include_system", "是否允许勾选系统目录候选（默认 false）"}},
       get("/api/config")},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON，含接口/参数/示例/无头命令/示例问法）", {},
       get("/api/ai/schema")},
  };
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hx-disk";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] = "磁盘占用可视化与安全清理：快速扫描（FindFirstFileExW 并发）、目录排行、矩形占比图、候选式送回收站清理、CSV/Markdown 导出";
  v["endpoints"] = routeDocs(routes, DocForm{});
  v["cli"] = cliDocs({
      {"hx-disk.exe -headless -path \"C:\\Windows\" [-depth 0] [-include-system] [-out D:\\scan.json]",
       "无头扫描，JSON 输出到文件或 stdout；成功退出码 0，失败/中止 1，参数错误 2"},
      {"hx-disk.exe -clean-candidates [-out D:\\cands.json]", "只列证据化清理候选（档位/大小/时间/占用），不删除任何文件"},
      {"hx-disk.exe -export-clean-log D:\\clean-log.csv", "把落盘的清理记录导出为 CSV"},
      {"hx-disk.exe -hidden", "启动到托盘不弹主窗口（供工具箱静默拉起）"},
      {"hx-disk.exe -api-port 28810", "覆盖 AI 控制端口（默认 28810）"},
  });
  v["example_questions"] = json::Value::array({
      "帮我看看 C 盘哪里占地方",
      "列出能安全清理的东西，先别删（A/B/C 档位和证据一起给我）",
      "把 A 档放心清的临时文件清掉，删完告诉我释放了多少",
      "预演一下清理会跳过哪些文件、为什么",
      "刚才那次清理帮我还原回来，并核对哈希",
      "D 盘 20GB 以上目录扫一遍，给我最大的前十个目录",
      "这个扫描结果导出一份 CSV 给我",
  });
  return v;
}

json::Value briefTree(const DirNode& node, int depth, int maxDepth, int* budget) {
  auto kids = node.children();
  json::Value v = json::Value::object();
  v["name"] = node.Name;
  v["path"] = node.Path;
  v["size"] = node.Size.load();
  v["files"] = node.Files.load();
  --*budget;
  if (depth >= maxDepth || *budget <= 0) return v;
  json::Value arr = json::Value::array();
  for (const auto& k : kids) {
    if (*budget <= 0) break;
    arr.push_back(briefTree(*k, depth + 1, maxDepth, budget));
  }
  if (!arr.empty()) v["children"] = std::move(arr);
  return v;
}

json::Value scanResult(const ScanTask& t, int treeDepth) {
  std::string state = taskState(t);
  json::Value v = json::Map({{"ok", state != "failed"},
                             {"id", t.ID},
                             {"state", state},
                             {"path", t.Opt.Path},
                             {"depth", t.Opt.Depth},
                             {"progress", progressJSON(t.SC->Progress())},
                             {"error", t.err()},
                             {"started_at", localStampOf(t.CreatedAt)}});
  if (auto root = t.SC->Root()) {
    int budget = 800;
    v["root"] = briefTree(*root, 0, treeDepth, &budget);
    json::Value top = json::Value::array();
    for (const FileHit& h : t.SC->TopFiles()) {
      json::Value f = json::Value::object();
      f["path"] = h.Path;
      f["size"] = h.Size;
      top.push_back(std::move(f));
    }
    v["top_files"] = std::move(top);
    v["volume"] = volumeJSON(volumeOf(t.Opt.Path));
    v = json::SortedKeys(std::move(v));
  }
  return v;
}

std::string aiOutTo(const json::Value& v, const std::string& outFile) {
  json::WriteOptions o;
  o.indent = 2;
  std::string text;
  if (!json::TryWrite(v, &text, o)) return "结果序列化失败：json: unsupported value";
  text.push_back('\n');
  if (outFile.empty()) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
    return {};
  }
  std::string err;
  if (!WriteFileAtomic(outFile, text, &err)) return "写入结果文件失败：" + err;
  logf("无头结果已写入：%s", outFile);
  return {};
}

int runHeadless(const std::string& rawPath, int64_t depth, bool includeSystem, const std::string& outFile) {
  ScanOptions opt{std::string(TrimSpace(rawPath)), depth, includeSystem};
  if (std::string e = ValidateScanOptions(opt); !e.empty()) {
    aiOutTo(json::Map({{"error", e}, {"ok", false}}), outFile);
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  ScanTask t;
  t.ID = "headless";
  t.Opt = opt;
  t.SC = std::make_shared<Scanner>(opt);
  t.CreatedAt = unixNow();
  std::string err = t.SC->Run();
  t.FinishedAt = unixNow();
  t.Err = err;
  json::Value v = scanResult(t, 2);
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  ScanProgress p = t.SC->Progress();
  v["elapsed_ms"] = ms;
  v["files"] = p.Files;
  v["bytes"] = p.Bytes;
  v["dirs"] = p.Dirs;
  v["denied"] = p.Denied;
  v["completed_at"] = localStamp();
  v = json::SortedKeys(std::move(v));
  if (!err.empty()) {
    v["ok"] = false;
    aiOutTo(v, outFile);
    logf("无头扫描失败：%s（%v）", opt.Path, err);
    return 1;
  }
  if (std::string e = aiOutTo(v, outFile); !e.empty()) {
    PrintStderr(e + "\n");
    return 1;
  }
  logf("无头扫描完成：%s，%d 文件 / %s / %dms", opt.Path, p.Files, humanSize(p.Bytes), ms);
  return 0;
}

void registerRoutes(http::Server& s, int port) {
  s.Handle("/api/ai/schema", [port](const http::Request&, http::Response& w) { reply(w, 200, diskSchema(port)); });

  s.Handle("/api/status", [port](const http::Request& r, http::Response& w) {
    if (!wantGET(r, w)) return;
    auto t = lastScanTask();
    json::Value v = json::Map({{"ok", true},
                               {"app", kAppName},
                               {"version", kVersion},
                               {"api_port", port},
                               {"scanning", t && taskState(*t) == "running"},
                               {"last_scan", t ? scanResult(*t, 1) : json::Value()}});
    reply(w, 200, v);
  });

  s.Handle("/api/scan", [](const http::Request& r, http::Response& w) {
    if (!wantPOST(r, w)) return;
    ScanOptions opt;
    if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
          if (!json::Get(b, "path", opt.Path)) return *err = wrongKind("path"), false;
          if (!json::Get(b, "depth", opt.Depth)) return *err = wrongKind("depth"), false;
          if (!json::Get(b, "include_system", opt.IncludeSystem)) return *err = wrongKind("include_system"), false;
          return true;
        }))
      return;
    opt.Path = std::string(TrimSpace(opt.Path));
    if (std::string e = ValidateScanOptions(opt); !e.empty()) return fail(w, 400, e);
    if (auto last = lastScanTask(); last && taskState(*last) == "running")
      return fail(w, 409, "已有扫描任务正在运行（id=" + last->ID + "），请先等待完成或调用 /api/scan/" + last->ID +
                              " 查询进度");
    std::string err;
    auto t = StartScanTask(opt, &err);
    if (!t) return fail(w, 400, err);
    rememberScanPath(t->Opt.Path);
    reply(w, 200, json::Map({{"id", t->ID}, {"ok", true}, {"path", t->Opt.Path}, {"state", "running"}}));
  });

  s.Handle("/api/scan/", [](const http::Request& r, http::Response& w) {
    std::string id = r.path.substr(std::string("/api/scan/").size());
    if (id.empty() || id.find('/') != std::string::npos) return fail(w, 400, "缺少任务 id：GET /api/scan/{id}");
    auto t = findTask(id);
    if (!t) return fail(w, 404, "任务不存在或已过期：" + id);
    int64_t depth = 3;
    std::string q = r.QueryParam("depth");
    if (!q.empty()) {
      std::string_view s = TrimSpace(q);
      size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
      if (i == s.size() || !AllDigits(s.substr(i)) || !parseInt(s, &depth) || depth < 0 || depth > 8)
        return fail(w, 400, "depth 参数必须是 0~8 的整数");
    }
    reply(w, 200, scanResult(*t, int(depth)));
  });

  s.Handle("/api/config", [](const http::Request& r, http::Response& w) {
    int running = serverPort.load();
    if (r.method == "GET") {
      Config c = getConfig();
      c.APIPort = running;
      return reply(w, 200, json::Map({{"config", configJSON(c)}, {"config_file", configPath()}, {"ok", true}}));
    }
    if (r.method != "POST") return fail(w, 405, "该接口仅支持 GET / POST");
    Config c;
    c.APIPort = 0;
    if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
          if (!json::Get(b, "api_port", c.APIPort)) return *err = wrongKind("api_port"), false;
          if (!json::Get(b, "default_path", c.DefaultPath)) return *err = wrongKind("default_path"), false;
          if (!json::Get(b, "default_depth", c.DefaultDepth)) return *err = wrongKind("default_depth"), false;
          if (!json::Get(b, "include_system", c.IncludeSystem)) return *err = wrongKind("include_system"), false;
          return true;
        }))
      return;
    if (c.APIPort <= 0) c.APIPort = running;
    if (std::string e = setConfig(c); !e.empty()) return fail(w, 500, "保存配置失败：" + e);
    logf("配置已更新：path=%q depth=%d include_system=%v", c.DefaultPath, c.DefaultDepth, c.IncludeSystem);
    reply(w, 200, json::Map({{"config", configJSON(getConfig())}, {"ok", true}}));
  });
}

void serveAPI(int port) {
  serverPort.store(port);
  std::string addr = Format("127.0.0.1:%d", port);
  http::ServerOptions o;
  o.port = uint16_t(port);
  auto srv = std::make_shared<http::Server>(o);
  registerRoutes(*srv, port);
  std::string err;
  if (port < 1 || port > 65535 || !srv->Listen(&err)) {
    logf("AI 控制服务启动失败（%s）：%v", addr, err.empty() ? std::string("invalid port") : err);
    return;
  }
  logf("AI 控制服务已启动：http://%s", addr);
  std::thread([srv] { srv->Serve(); }).detach();
}

}  // namespace hx::disk
