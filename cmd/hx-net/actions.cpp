// hx-net's one table of actions and what is read from it: the channel's
// routes and the capability document the root serves.
#include "actions.h"

#include <windows.h>

#include "api.h"
#include "frame/ai.h"
#include "frame/text.h"
#include "netsys.h"

namespace hx::net {

namespace {

// The root: the capability document, and 404 for any path not served.
void handleRoot(const http::Request& r, http::Response& w) {
  if (r.path != "/") {
    fail(w, 404, "接口不存在：" + r.path);
    return;
  }
  writeJSON(w, 200, aiSchema());
}

}  // namespace

// Builds the table afresh on each call. registerRoutes and aiSchema both read it, so a row added
// here is served and, unless its line is empty, documented.
Actions netActions() {
  struct Row {
    const char* path;
    void (*handler)(const http::Request&, http::Response&);
    const char* line;  // "" : not listed
  };
  static const Row rows[] = {
      {"/", handleRoot, ""},
      {"/api/status", handleStatus, "GET /api/status"},
      {"/api/adapters", handleAdapters, "GET /api/adapters"},
      {"/api/diag", handleDiag, "GET|POST /api/diag?target=...&ports=443,80,22"},
      {"/api/ports", handlePorts, "GET /api/ports?port=9630 | all"},
      {"/api/kill", handleKill, "POST /api/kill  {\"pid\":1234,\"confirm\":true}"},
      {"/api/config", handleConfig, "GET|POST /api/config"},
      {"/api/selftest", handleSelfTest, "GET /api/selftest?bytes=8388608"},
  };
  Actions t;
  for (const Row& r : rows) {
    Action a;
    a.path = r.path, a.example = r.line, a.undocumented = !*r.line;
    // Wrapping here rather than in the handlers means a new row cannot miss its logging.
    a.route = withLog(r.handler);
    t.push_back(a);
  }
  return t;
}

// The config is read on each call, so api_port follows a change of settings.
json::Value aiSchema() {
  DocHead head;
  head.app = kAppName, head.exe = "hx-net", head.version = kVersion, head.order = DocOrder::Alphabetical;
  json::Value eps = EntriesOf(netActions(), [](const Action& a) { return json::Value(a.example); });
  return CapabilityDoc(head, std::move(eps), json::Value(), {{"api_port", currentConfig().APIPort}, {"ok", true}});
}

void registerRoutes(http::Server& s) { AddRoutes(s, netActions()); }

namespace {

// Builds its line without emitJSON, which calls it when its own output has failed.
std::string failLine(std::string_view msg) {
  json::Value v = json::Value::object();
  v["ok"] = false;
  v["error"] = std::string(msg);
  return json::Write(v) + "\n";
}

// Returns 0 only when the whole text was delivered, else 1. If the file cannot be written, the
// error goes out through aiWriteText instead.
int emitJSON(const std::string& outPath, const json::Value& v) {
  std::string text;
  if (!json::TryWrite(v, &text, {2, true})) {
    aiWriteText(failLine("结果序列化失败"));
    return 1;
  }
  text += "\n";
  if (outPath.empty()) return aiWriteText(text) ? 0 : 1;
  Utf16Ptr w(outPath);
  HANDLE h =
      w.get() ? CreateFileW(w, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
              : INVALID_HANDLE_VALUE;
  // Read before another call can replace the last error. Without a converted path CreateFileW
  // never ran, so the code is set by hand.
  DWORD e = w.get() ? GetLastError() : ERROR_INVALID_NAME;
  bool ok = false;
  if (h != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    ok = WriteFile(h, text.data(), DWORD(text.size()), &wrote, nullptr) && wrote == text.size();
    // Taken before CloseHandle, which may change the last error.
    if (!ok) e = GetLastError();
    CloseHandle(h);
  }
  if (ok) return 0;
  aiWriteText(failLine("写入文件失败：" + cnErr(sysErr(e, "open " + outPath))));
  return 1;
}

// The flags' values, read once.
struct HeadlessArgs {
  std::string diag, ports, speed, out;
  int64_t kill = 0;
  bool yes = false, adapters = false;
};

// Runs one action, the first that matches in the order kill, diag, ports, adapters, speed. With
// -diag, -ports is therefore the list of ports to test and not a query of its own. The result is
// the exit code: 0 for success, 1 for an error, 2 for a refusal or a check that ran and came out
// bad.
int runAction(const HeadlessArgs& a) {
  // Failed output overrides the action's own code, so even a successful kill exits with 1 if its
  // result could not be written.
  auto emit = [&](const json::Value& v, int code) {
    int rc = emitJSON(a.out, v);
    return rc != 0 ? 1 : code;
  };
  if (a.kill > 0 && a.yes) {
    // Checked before the cast to 32 bits, which would wrap: 4294967300 would become PID 4.
    if (a.kill > 4294967295LL)
      return emit(json::Map({{"error", "进程 PID 超出范围（1-4294967295）"}, {"ok", false}, {"pid", a.kill}}), 2);
    std::string name;
    std::string err = KillProcess(uint32_t(a.kill), &name);
    if (!err.empty())
      return emit(json::Map({{"error", err}, {"ok", false}, {"pid", a.kill}}), isKillRefusal(err) ? 2 : 1);
    logf("INFO", "结束进程成功 pid=%d name=%s", a.kill, name);
    return emit(json::Map({{"killed", true}, {"ok", true}, {"pid", a.kill}, {"process", name}}), 0);
  }
  // Reached only without -yes, so nothing has been ended.
  if (a.kill > 0) return emit(json::Map({{"error", "危险操作：结束进程必须同时传入 -yes"}, {"ok", false}}), 2);
  if (!a.diag.empty()) {
    std::string err;
    std::vector<int> ports = ParsePortList(a.ports, &err);
    if (!err.empty()) return emit(json::Map({{"error", err}, {"ok", false}}), 1);
    ports = portsOrDefaults(ports, currentConfig().DefaultPorts);
    auto rep = RunDiag(a.diag, ports, 4, &err);
    if (!rep) return emit(json::Map({{"error", err}, {"ok", false}}), 1);
    // Only a diagnosis that produced a report is remembered, even one rated "fail"; a bad port
    // list or a failed run returns earlier and leaves the config as it was.
    rememberConfig([&](Config& c) {
      c.DefaultPorts = portsText(rep->Ports);
      c.LastTarget = rep->Target;
    });
    return emit(diagJSON(*rep), rep->Overall == "fail" ? 2 : 0);
  }
  if (!a.ports.empty()) {
    std::string err;
    PortReport rep = ListPorts(a.ports, &err);
    if (!err.empty()) return emit(json::Map({{"error", err}, {"filter", a.ports}, {"ok", false}}), 1);
    return emit(portReportJSON(rep), 0);
  }
  if (a.adapters) {
    // A snapshot with an error is still printed in full, with ok false and exit code 2.
    NetSnapshot s = GetNetworkSnapshot();
    json::Value snap = snapshotJSON(s);
    return emit(json::Map({{"adapters", snap["adapters"]},
                           {"default_route", snap["default_route"]},
                           {"dns", snap["dns"]},
                           {"ok", s.Error.empty()},
                           {"snapshot", snap}}),
                s.Error.empty() ? 0 : 2);
  }
  if (!a.speed.empty()) {
    SpeedResult r = RunSpeedTest(a.speed, currentConfig().SpeedURL);
    return emit(speedJSON(r), r.OK ? 0 : 2);
  }
  // Reached when -headless is given without an action.
  return emit(json::Map({{"error", "无头模式需要 -diag / -ports / -kill / -adapters / -speed 之一"}, {"ok", false}}),
              1);
}

}  // namespace

// Must run before asked and runHeadless, which dereference the pointers stored here.
void HeadlessFlags::define(FlagSet& fs) {
  headless = fs.Bool("headless", false, "无头模式：执行指定动作后输出 JSON 并退出");
  diag = fs.String("diag", "", std::string("无头诊断目标（域名或 IP），如 -diag ") + kDefaultTarget);
  ports = fs.String("ports", "", "无头端口查询：端口号或 all，如 -ports all");
  kill = fs.Int("kill", 0, "无头结束进程的 PID（必须同时传 -yes）");
  yes = fs.Bool("yes", false, "确认危险操作（-kill 必填）");
  out = fs.String("out", "", "无头结果写入文件（缺省输出到 stdout）");
  adapters = fs.Bool("adapters", false, "无头输出网卡/路由/DNS 概览");
  speed = fs.String("speed", "", "无头测速地址（缺省使用本机回环自测）");
}

// -yes and -out alone do not count, as they only modify an action, and neither does a -kill of
// zero or less.
bool HeadlessFlags::asked() const {
  return *headless || !diag->empty() || !ports->empty() || *kill > 0 || *adapters || !speed->empty();
}

int runHeadless(const HeadlessFlags& f) {
  aiStdoutSetup();
  // The values follow the field order of HeadlessArgs. The first four are all strings, so swapping
  // two would still compile.
  return runAction({*f.diag, *f.ports, *f.speed, *f.out, *f.kill, *f.yes, *f.adapters});
}

}  // namespace hx::net
