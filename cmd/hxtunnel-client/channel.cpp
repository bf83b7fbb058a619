/*
 * Serves the tunnel's side of the local HTTP channel: engine state goes out as JSON, and posted
 * settings and commands become engine calls. A settings POST is decoded over the current settings,
 * repaired, put in force, saved, and then made effective by a redial. The handlers keep nothing
 * between requests; what they share lives in the Engine.
 */
#include "channel.h"

#include "engine.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::tunnel {

namespace {

json::Value ok() { return json::Map({{"ok", true}}); }

// Server, port and mappings come from one config fetched at the top, so they agree with each
// other. The counters are loaded one by one and may be moments apart.
json::Value statusObject(Engine& e) {
  auto c = e.currentConfig();
  TunnelStatus& s = e.status();
  json::Value rows = json::Value::array();
  for (const Mapping& m : c->mappings) {
    json::Value r = mappingJSON(m);
    r["conns"] = e.mapConns(m.remote);
    rows.push_back(std::move(r));
  }
  return json::Map({
      {"version", kVersion},
      {"connected", s.connected.load()},
      {"startedAt", s.startedAt.load()},
      {"server", c->server},
      {"port", c->port},
      {"reconnects", s.reconnects.load()},
      {"retryNo", s.retryNo.load()},
      {"retryAt", s.retryAt.load()},
      {"retryMax", kRetryMax},
      {"gaveUp", s.gaveUp.load()},
      {"blocked", e.connectBlockedReason()},
      {"configPath", e.configPath()},
      {"total", s.total.load()},
      {"bytesUp", s.bytesUp.load()},
      {"bytesDown", s.bytesDown.load()},
      {"lastError", s.LastError()},
      {"mappings", std::move(rows)},
      {"os", "windows"},
  });
}

// The body is merged over the settings in force: a script that sends only a
// few keys keeps the password, the mappings and the client id. What it does
// send gets the repairs (ports in range, the mapping rules).
void postConfig(Engine& e, const http::Request& r, http::Response& w) {
  auto cur = e.currentConfig();
  Config next = *cur;
  std::string err;
  auto doc = json::Parse(r.body, &err);
  // No codec is passed, so a password in the body is taken as plain text.
  if (!doc || !configFromJSON(*doc, &next, nullptr, &err)) {
    http::WriteText(w, 400, err);
    return;
  }
  // The channel shows the password as kMask, so a script that posts back what it read keeps the
  // real one.
  if (json::Member(*doc, "password") && next.password == kMask) next.password = cur->password;
  if (json::Member(*doc, "port") && (next.port < 1 || next.port > 65535)) next.port = 443;
  if (json::Member(*doc, "uiPort") && (next.uiPort < 1 || next.uiPort > 65535)) next.uiPort = 9100;
  if (json::Member(*doc, "mappings")) next.mappings = filterMappings(next.mappings);
  // In force before the save; if the file cannot be written, the previous settings are put back.
  e.setCurrentConfig(next);
  if (!saveConfig(e.configPath(), next, secrets(), &err)) {
    e.setCurrentConfig(*cur);
    http::WriteText(w, 500, "保存配置失败: " + err);
    return;
  }
  if (std::string reason = e.connectBlockedReason(); !reason.empty()) {
    addLog("配置已保存，但尚未完成连接设置：%s", reason);
    http::writeJSON(w, json::Map({{"ok", true}, {"warning", reason}}));
    return;
  }
  addLog("配置已保存（%d 个映射），正在重连生效…", int64_t(next.mappings.size()));
  // breakCtrl leaves the connected flag set, so the connect loop sees a drop and goes on to retry;
  // the request then cuts its wait short. closeCtrl here would read as a manual disconnect.
  e.breakCtrl();
  e.requestConnect();
  http::writeJSON(w, ok());
}

}  // namespace

vpnui::BaseRoutes baseRoutes(Engine* e, int uiPort) {
  return vpnui::baseRoutes(
      {.app = kTitle,
       .desc = "2.0.0 起管理界面为 Win32 原生桌面窗口；HTTP 通道仅保留 AI 接口（/api/ai/schema、"
               "/api/status、/api/config、/api/connect、/api/disconnect、/api/logs）",
       .exe = kExe,
       .version = kVersion,
       .uiPort = uiPort,
       .status = [e] { return statusObject(*e); },
       .maskedConfig =
           [e] { return configJSON(*e->currentConfig(), [](const std::string&) { return std::string(kMask); }); },
       .postConfig = [e](const http::Request& r, http::Response& w) { postConfig(*e, r, w); }});
}

void apiConnect(Engine& e, const http::Request& r, http::Response& w) {
  vpnui::onlyPost(r, w, [&] {
    if (std::string reason = e.connectBlockedReason(); !reason.empty()) {
      addLog("AI 接口连接被拒：%s", reason);
      http::writeJSON(w, json::Map({{"error", "未完成连接配置：" + reason}, {"ok", false}}), {.status = 400});
      return;
    }
    if (!e.status().connected.load()) {
      e.status().gaveUp = false;
      e.requestConnect();
    }
    http::writeJSON(w, ok());
  });
}

void apiDisconnect(Engine& e, const http::Request& r, http::Response& w) {
  vpnui::onlyPost(r, w, [&] {
    // This reason is one that closeCtrl does not log, so the line below is the one record.
    e.closeCtrl("正常关闭");
    addLog("已手动断开");
    http::writeJSON(w, ok());
  });
}

}  // namespace hx::tunnel
