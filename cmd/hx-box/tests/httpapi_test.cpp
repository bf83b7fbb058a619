/*
 * Drives the hub's HTTP handlers directly, with no socket, real window or child process. Hub
 * builds a HubDeps whose callbacks read and write plain members, so a test arranges the world by
 * setting a member, sends a request through call(), and then checks the reply together with what
 * the callbacks recorded. The fake launch and exit change the same set of window classes that the
 * running check reads, so a change made by one request shows up in the next. The settings and tool
 * stores are real and live in a temporary directory.
 */
#include "cmd/hx-box/httpapi.h"

#include <gtest/gtest.h>

#include <set>

#include "cmd/hx-box/actions.h"
#include "frame/tests/testdir.h"
#include "remind/settings.h"

namespace hx::box {

using remind::LoadSettings;
using remind::SettingsStore;

namespace {

using hx::http::Request;
using hx::http::Response;
using testing::TempDir;

// The callbacks capture this, so a Hub has to stay where it was built. Member order matters too:
// the tool store is given a raw pointer to the settings and is declared after them, so it is
// destroyed first, and the directory outlives both.
struct Hub {
  TempDir dir;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ToolState> tools;
  bool storeReady = true;
  std::set<std::string> windows;  // classes with a window
  bool salaryUp = false;
  std::vector<std::string> launched, exited;
  std::vector<int> synced;
  hx::http::ClientResult salaryReply;
  // hasBody keeps a request without a body apart from one with an empty body, which the body
  // string alone can't show.
  struct Fwd {
    std::string method, target, body, ct;
    bool hasBody;
  };
  std::vector<Fwd> forwarded;
  std::map<std::string, hx::http::Handler> routes;
  std::vector<AuditResult> audit;

  // Moves only when a test adds to it, so the age of a cached status is exact.
  std::chrono::steady_clock::time_point clock{};

  // With the default of 0 a status reply is never reused, so tests can change a member and see it
  // in the next request.
  explicit Hub(int statusReuseMs = 0) {
    settings = LoadSettings(dir.str()).store;
    EXPECT_EQ(initToolStoreAt(dir.file("tools.json"), settings.get(), &tools, nullptr), "");
    HubDeps d;
    d.port = 9900;
    d.settings = settings.get();
    // Evaluated on each call, so clearing storeReady later makes the store look unready to routes
    // that are already built.
    d.toolStore = [this] { return storeReady ? tools.get() : nullptr; };
    d.windowRunning = [this](const ToolMeta& r) {
      return toolWindowRunning(r, [this](const std::string& c) { return windows.count(c) > 0; });
    };
    d.salaryRunning = [this] { return salaryUp; };
    d.toolsRoot = [this] { return dir.str(); };
    d.nowUnix = [] { return int64_t(1700000000); };
    // Looks the id up without a null check, so it relies on the route having refused unknown ids
    // first. Adding the class is what makes the tool count as running afterwards.
    d.launch = [this](const std::string& id) {
      launched.push_back(id);
      windows.insert(toolByID(id)->cls);
      return toolByID(id)->label + " 已打开";
    };
    d.exitTool = [this](const ToolMeta& r) {
      exited.push_back(r.id);
      windows.erase(r.cls);
      return std::make_pair(true, r.label + " 已退出");
    };
    d.panelSync = [this](int w) { synced.push_back(w); };
    d.audit = [this] { return audit; };
    d.salaryFetch = [this](const std::string& m, const std::string& t, const std::string* b, const std::string& ct) {
      forwarded.push_back({m, t, b ? *b : "", ct, b != nullptr});
      return salaryReply;
    };
    d.statusReuseMs = statusReuseMs;
    d.steadyNow = [this] { return clock; };
    for (auto& [p, h] : hubRoutes(d)) routes[p] = h;
  }

  // Runs the handler registered for the pattern; a pattern with no route throws from at(). The
  // content type is set only when there is a body.
  Response call(const std::string& pattern, const std::string& method, const std::string& body = "",
                const std::string& path = "") {
    Request r;
    r.method = method;
    r.path = path.empty() ? pattern : path;
    r.body = body;
    if (!body.empty()) r.headers["content-type"] = "application/json";
    Response w;
    routes.at(pattern)(r, w);
    return w;
  }
};

// A body that isn't JSON fails the test but still yields an empty value, so the caller's lookups
// don't dereference a missing result.
hx::json::Value js(const Response& w) {
  auto v = hx::json::Parse(w.body());
  EXPECT_TRUE(v) << w.body();
  return v ? *v : hx::json::Value();
}

TEST(ToolRoutes, ListHasEveryRowWithItsState) {
  Hub h;
  h.windows.insert("HexiuClipMain");
  Response w = h.call("/api/tools", "GET");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.GetHeader("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.body().back(), '\n');
  auto v = js(w);
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["pet_visible"], true);
  ASSERT_EQ(v["tools"].size(), 26u);
  auto clip = v["tools"]["clip"];
  EXPECT_EQ(clip["running"], true);
  EXPECT_EQ(clip["can_exit"], true);
  EXPECT_EQ(clip["running_text"], "运行中");
  // The temporary directory holds no executables, so the tool is unavailable and has no file time,
  // even though its window is up.
  EXPECT_EQ(clip["available"], false);
  EXPECT_EQ(clip["exe_mtime"], "");
  EXPECT_EQ(v["tools"]["site"]["running_text"], "外部程序");
  // Keys of a reply object are sorted.
  EXPECT_EQ(w.body().substr(0, 24), "{\"ok\":true,\"pet_visible\"");
  EXPECT_EQ(js(h.call("/api/status", "GET"))["tools"]["clip"].size(), 6u);
  // The clock counts as running by its port; its window decides the rest.
  h.salaryUp = true;
  auto salary = js(h.call("/api/status", "GET"))["tools"]["salary"];
  EXPECT_EQ(salary["running"], true);
  EXPECT_EQ(salary["running_text"], "未运行");
  EXPECT_EQ(salary["can_exit"], false);
}

TEST(ToolRoutes, SwitchAndOpen) {
  Hub h;
  // The upper-case key is deliberate: field names match whatever their case.
  auto v = js(h.call("/api/tools", "POST", R"({"TOOL":"diff","enabled":true,"open":true})"));
  EXPECT_EQ(v["enabled"], true);
  EXPECT_EQ(v["running"], true);
  EXPECT_EQ(v["open_result"], "禾岫文本比对 已打开");
  EXPECT_EQ(h.launched, std::vector<std::string>{"diff"});
  // One sync covers the request, although it both switched the tool on and opened it.
  EXPECT_EQ(h.synced, std::vector<int>{1});
  EXPECT_NE(h.dir.read("tools.json").find("\"diff\": true"), std::string::npos);
  // Only the tool: nothing changes.
  v = js(h.call("/api/tools", "POST", R"({"tool":"clip","enabled":null})"));
  EXPECT_EQ(v["open_result"], "");
  EXPECT_EQ(h.launched.size(), 1u);
  EXPECT_EQ(h.synced.size(), 1u);
}

TEST(ToolRoutes, SwitchFailures) {
  Hub h;
  // Compared at the very end, so one check covers every refused request in this test: none of them
  // may touch the file.
  std::string before = h.dir.read("tools.json");
  // The method is judged before the body, so PUT gets 405 even with valid JSON. An empty body, a
  // non-object and a field of the wrong type share one message; an unknown id gets its own.
  struct Case {
    std::string method, body;
    int status;
    std::string text;
  } cases[] = {
      {"PUT", "{}", 405, "仅支持 GET/POST\n"},
      {"POST", "", 400, "参数错误：请求体应为 JSON\n"},
      {"POST", "[]", 400, "参数错误：请求体应为 JSON\n"},
      {"POST", R"({"tool":"clip","open":"yes"})", 400, "参数错误：请求体应为 JSON\n"},
      {"POST", R"({"tool":"nope","enabled":false})", 400, "未知工具 id：nope（可用 id 见 GET /api/tools）\n"},
  };
  for (const auto& c : cases) {
    Response w = h.call("/api/tools", c.method, c.body);
    EXPECT_EQ(w.status(), c.status) << c.body;
    EXPECT_EQ(w.body(), c.text) << c.body;
    EXPECT_EQ(w.GetHeader("Content-Type"), "text/plain; charset=utf-8");
  }
  h.storeReady = false;
  Response w = h.call("/api/tools", "POST", R"({"tool":"clip","enabled":false})");
  EXPECT_EQ(w.status(), 503);
  EXPECT_EQ(w.body(), "工具配置尚未就绪，请稍后再试\n");
  EXPECT_EQ(h.dir.read("tools.json"), before);
}

TEST(ToolRoutes, Exit) {
  Hub h;
  EXPECT_EQ(h.call("/api/tools/exit", "GET").status(), 405);
  EXPECT_EQ(h.call("/api/tools/exit", "GET").body(), "仅支持 POST\n");
  EXPECT_EQ(h.call("/api/tools/exit", "POST", R"({"id":"x"})").body(),
            "未知工具 id：x（可用 id 见 GET /api/status）\n");
  // An empty id falls back to the tool field.
  auto v = js(h.call("/api/tools/exit", "POST", R"({"id":"","tool":"clip"})"));
  EXPECT_EQ(v["ok"], false);
  EXPECT_EQ(v["exit_result"], "剪贴板历史 当前未运行，无需退出");
  // A refused exit reports no running state.
  EXPECT_FALSE(v.contains("running_text"));
  h.windows.insert("HexiuClipMain");
  h.windows.insert("HXPASS_MAIN");
  // When both fields are filled, id wins: only clip is closed, though pass has a window too.
  v = js(h.call("/api/tools/exit", "POST", R"({"id":"clip","tool":"pass"})"));
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["exit_result"], "剪贴板历史 已退出");
  EXPECT_EQ(v["running"], false);
  EXPECT_EQ(h.exited, std::vector<std::string>{"clip"});
  // A single entry, because the earlier refused exit did not sync the panel.
  EXPECT_EQ(h.synced, std::vector<int>{0});
  v = js(h.call("/api/tools/exit", "POST", R"({"tool":"site"})"));
  EXPECT_EQ(v["exit_result"], "禾岫站点 由浏览器外部打开，无需退出");
  EXPECT_EQ(v["external"], true);
}

TEST(SalaryForwarding, PassesThroughOrAnswers503) {
  Hub h;
  Response w = h.call("/api/salary", "GET");
  EXPECT_EQ(w.status(), 503);
  EXPECT_EQ(w.body(), "{\"error\":\"veru未运行\"}\n");
  EXPECT_EQ(w.GetHeader("Content-Type"), "application/json; charset=utf-8");

  // ok says that the clock answered at all, not that it agreed. Its 405 must therefore come
  // through with its own status, body and content type rather than turn into the 503 above.
  h.salaryReply.ok = true;
  h.salaryReply.status = 405;
  h.salaryReply.body = "仅支持 POST/PUT\n";
  h.salaryReply.headers["content-type"] = "text/plain; charset=utf-8";
  w = h.call("/api/salary/clock", "GET");
  EXPECT_EQ(w.status(), 405);
  EXPECT_EQ(w.body(), "仅支持 POST/PUT\n");
  EXPECT_EQ(w.GetHeader("Content-Type"), "text/plain; charset=utf-8");
  w = h.call("/api/salary/reset", "POST", "{}");
  // The first request, answered with 503, was also tried and recorded, so the later two are at
  // indexes 1 and 2.
  ASSERT_EQ(h.forwarded.size(), 3u);
  EXPECT_EQ(h.forwarded[1].method, "GET");
  EXPECT_EQ(h.forwarded[1].target, "/api/salary/clock");
  EXPECT_FALSE(h.forwarded[1].hasBody);
  EXPECT_EQ(h.forwarded[2].target, "/api/salary/reset");
  EXPECT_EQ(h.forwarded[2].body, "{}");
  EXPECT_EQ(h.forwarded[2].ct, "application/json");
}

TEST(SchemaAndAudit, Routes) {
  Hub h;
  // The schema is served whatever the method, unlike the audit route below.
  Response w = h.call("/api/ai/schema", "DELETE");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), hx::json::Write(aiSchema(9900)) + "\n");
  EXPECT_EQ(h.call("/api/ui/audit", "POST").body(), "仅支持 GET\n");
  auto v = js(h.call("/api/ui/audit", "GET"));
  // With nothing audited the reply still lists every window, each with zero issues and no items
  // field.
  ASSERT_EQ(v["results"].size(), 11u);
  EXPECT_EQ(v["results"][2]["window"], "edit");
  EXPECT_EQ(v["results"][2]["issues"], 0);
  EXPECT_FALSE(v["results"][2].contains("items"));
  // Each result's keys come in byte order, like every other reply object.
  h.audit = {{"pet", 1, hx::json::Parse("[\"x\"]").value()}};
  std::string body = h.call("/api/ui/audit", "GET").body();
  EXPECT_NE(body.find(R"({"issues":0,"window":"main"})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"({"issues":1,"items":["x"],"window":"pet"})"), std::string::npos) << body;
}

}  // namespace
}  // namespace hx::box

namespace hx::box {
namespace {

TEST(HubRoutes, StatusIsReusedBrieflyAndFreshAfterAChangeAskedHere) {
  Hub h(100);
  // Returns the entry by value, since the parsed reply it comes from is gone when the lambda ends.
  auto clip = [&] { return js(h.call("/api/status", "GET"))["tools"]["clip"]; };
  // This first request fills the cache at time zero. At 99 ms the old answer still stands, and at
  // exactly 100 ms it has expired.
  EXPECT_EQ(clip()["running"], false);
  h.windows.insert(toolByID("clip")->cls);  // a window appears outside the channel
  h.clock += std::chrono::milliseconds(99);
  EXPECT_EQ(clip()["running"], false) << "a reply younger than its time is reused";
  h.clock += std::chrono::milliseconds(1);
  EXPECT_EQ(clip()["running"], true);
  const bool was = clip()["enabled"];
  // The clock stands still from here on. Each new value below can only appear because the change
  // itself discarded the cached reply.
  h.call("/api/tools", "POST", was ? R"({"tool":"clip","enabled":false})" : R"({"tool":"clip","enabled":true})");
  EXPECT_NE(clip()["enabled"], was) << "a switch asked here shows at once";
  h.call("/api/tools/exit", "POST", R"({"id":"clip"})");
  EXPECT_EQ(clip()["running"], false) << "so does an exit";
  h.call("/api/tools", "POST", R"({"tool":"clip","open":true})");
  EXPECT_EQ(clip()["running"], true) << "and a launch";
}

}  // namespace
}  // namespace hx::box
