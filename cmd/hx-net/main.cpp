// Process entry of hx-net.exe: the start its record describes, settings, the control channel's port
// and the speed address, then one headless action printed as JSON, or the
// main window with its control channel.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/log.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "netsys.h"
#include "window.h"

namespace hx::net {
namespace {

std::string failLine(std::string_view msg) {
  json::Value v = json::Value::object();
  v["ok"] = false;
  v["error"] = std::string(msg);
  return json::Write(v) + "\n";
}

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
  DWORD e = w.get() ? GetLastError() : ERROR_INVALID_NAME;
  bool ok = false;
  if (h != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    ok = WriteFile(h, text.data(), DWORD(text.size()), &wrote, nullptr) && wrote == text.size();
    if (!ok) e = GetLastError();
    CloseHandle(h);
  }
  if (ok) return 0;
  aiWriteText(failLine("写入文件失败：" + cnErr(sysErr(e, "open " + outPath))));
  return 1;
}

struct HeadlessArgs {
  std::string diag, ports, speed, out;
  int64_t kill = 0;
  bool yes = false, adapters = false;
};

int runHeadless(const HeadlessArgs& a) {
  auto emit = [&](const json::Value& v, int code) {
    int rc = emitJSON(a.out, v);
    return rc != 0 ? 1 : code;
  };
  if (a.kill > 0 && a.yes) {
    if (a.kill > 4294967295LL)
      return emit(json::Map({{"error", "进程 PID 超出范围（1-4294967295）"}, {"ok", false}, {"pid", a.kill}}), 2);
    std::string name;
    std::string err = KillProcess(uint32_t(a.kill), &name);
    if (!err.empty())
      return emit(json::Map({{"error", err}, {"ok", false}, {"pid", a.kill}}), isKillRefusal(err) ? 2 : 1);
    logf("INFO", "结束进程成功 pid=%d name=%s", a.kill, name);
    return emit(json::Map({{"killed", true}, {"ok", true}, {"pid", a.kill}, {"process", name}}), 0);
  }
  if (a.kill > 0) return emit(json::Map({{"error", "危险操作：结束进程必须同时传入 -yes"}, {"ok", false}}), 2);
  if (!a.diag.empty()) {
    std::string err;
    std::vector<int> ports = ParsePortList(a.ports, &err);
    if (!err.empty()) return emit(json::Map({{"error", err}, {"ok", false}}), 1);
    ports = portsOrDefaults(ports, currentConfig().DefaultPorts);
    auto rep = RunDiag(a.diag, ports, 4, &err);
    if (!rep) return emit(json::Map({{"error", err}, {"ok", false}}), 1);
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
  return emit(json::Map({{"error", "无头模式需要 -diag / -ports / -kill / -adapters / -speed 之一"}, {"ok", false}}),
              1);
}

int netMain(const std::vector<std::string>& args) {
  struct Own {
    bool* headless;
    std::string *diag, *ports, *out, *speed;
    int64_t* kill;
    bool *yes, *adapters;
  };
  auto own = std::make_shared<Own>();
  auto cfg = std::make_shared<std::optional<Config>>();
  ProgramHooks h;
  h.flags = [own](FlagSet& fs) {
    markProcessStart();
    // The shared helpers' own lines join the daily log instead of standard error.
    LogMessagesTo([](std::string_view msg) { logLine("INFO", msg); });
    own->headless = fs.Bool("headless", false, "无头模式：执行指定动作后输出 JSON 并退出");
    own->diag = fs.String("diag", "", std::string("无头诊断目标（域名或 IP），如 -diag ") + kDefaultTarget);
    own->ports = fs.String("ports", "", "无头端口查询：端口号或 all，如 -ports all");
    own->kill = fs.Int("kill", 0, "无头结束进程的 PID（必须同时传 -yes）");
    own->yes = fs.Bool("yes", false, "确认危险操作（-kill 必填）");
    own->out = fs.String("out", "", "无头结果写入文件（缺省输出到 stdout）");
    own->adapters = fs.Bool("adapters", false, "无头输出网卡/路由/DNS 概览");
    own->speed = fs.String("speed", "", "无头测速地址（缺省使用本机回环自测）");
  };
  // The channel starts once the window stands; a failure is the window's
  // status, in the program's words.
  auto fault = std::make_shared<std::string>();
  h.windowServes = true;
  h.routes = [](http::Server& srv, int) { registerRoutes(srv); };
  h.failed = [fault](const ChannelFault& f) {
    *fault = Format("HTTP 服务启动失败（端口 %d 可能被占用）：%s", f.port, cnErr(Error{f.error}));
  };
  h.serverLines = [](const std::string& line) { logf("ERROR", "%s", line); };
  // Read only when -api-port is not given (the flag's port is then the default).
  h.savedPort = [cfg] {
    *cfg = loadConfig(kDefaultAPIPort);
    return (*cfg)->APIPort;
  };
  h.run = [own, cfg, fault](const Started& s) {
    Config c = *cfg ? **cfg : loadConfig(s.port);
    c.APIPort = s.port;
    if (c.SpeedURL.find("/api/selftest") != std::string::npos) c.SpeedURL = selfTestURL(s.port);
    setConfig(c);
    const Own& o = *own;
    if (*o.headless || !o.diag->empty() || !o.ports->empty() || *o.kill > 0 || *o.adapters || !o.speed->empty()) {
      aiStdoutSetup();
      return runHeadless({*o.diag, *o.ports, *o.speed, *o.out, *o.kill, *o.yes, *o.adapters});
    }
    return runGUI([serve = s.serve, fault] {
      serve();
      return Error(*fault);
    });
  };
  return startProgram(ids::hxNet, h, args);
}

}  // namespace
}  // namespace hx::net

int wmain() {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxNet.exe); }, hx::net::netMain);
}
