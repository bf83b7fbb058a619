/*
 * Answers control channel requests from the state one Client holds. Status and the masked
 * configuration are read from it, a posted configuration is merged into it, and connecting and
 * disconnecting go to the Client's own methods. The callbacks in baseRoutes hold the Client by
 * reference, so it must outlive the routes. A posted configuration is saved before it replaces the
 * one in force, and the routing rules are rebuilt after that.
 */
#include "channel.h"

#include <windows.h>

#include "client.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "rules.h"
#include "sysproxy.h"

namespace hx::vpn {

namespace {

json::Value statusObject(Client& cl) {
  // One snapshot serves all the settings below; the counters are separate atomics and may be
  // moments apart.
  auto c = cl.currentConfig();
  ProxyStats& s = cl.stats();
  std::string en, to;
  bool sys = regQuery("ProxyEnable", &en) && en == "1";
  regQuery("ProxyServer", &to);
  return json::Map({
      {"autoProxy", c->autoProxy},
      {"bytesDown", s.bytesDown.load()},
      {"bytesUp", s.bytesUp.load()},
      {"conns", s.conns.load()},
      {"connsLive", s.connsLive.load()},
      {"lastError", s.LastError()},
      {"localPort", c->localPort},
      {"mode", c->mode},
      {"os", "windows"},
      {"port", c->port},
      {"running", s.running.load() != 0},
      {"server", c->server},
      {"startedAt", s.startedAt.load()},
      {"sysProxy", sys},
      {"sysProxyTo", to},
      {"version", kVersion},
  });
}

// The body is merged over the configuration in force: keys it does not name
// keep their values, so a script that sends only the mode loses nothing.
void postConfig(Client& cl, const http::Request& r, http::Response& w) {
  auto cur = cl.currentConfig();
  Config next = *cur;
  std::string err;
  auto doc = json::Parse(r.body, &err);
  // With no codec, a posted password is taken as plain text.
  if (!doc || !configFromJSON(*doc, &next, nullptr, &err)) {
    http::WriteText(w, 400, doc ? err : "请求体不是有效的 JSON: " + err);
    return;
  }
  // The mask means "unchanged"; without this the mask itself would be saved as the password.
  if (next.password == kMask) next.password = cur->password;
  // Profiles are matched by name. A masked one without a namesake in the old list ends with an
  // empty password.
  for (Profile& p : next.profiles) {
    if (p.password != kMask) continue;
    p.password.clear();
    for (const Profile& old : cur->profiles)
      if (old.name == p.name) p.password = old.password;
  }
  if (next.mode != "whitelist") next.mode = "global";
  if (next.whitelist) next.whitelist = normalizeRules(*next.whitelist);
  // A failed save returns here with the old configuration still in force.
  if (!saveConfig(cl.configPath(), next, cl.secrets(), &err)) {
    http::WriteText(w, 500, "保存配置失败: " + err);
    return;
  }
  cl.setCurrentConfig(next);
  // Must follow setCurrentConfig, because initRules reads the configuration in force.
  cl.initRules();
  http::writeJSON(w, json::Map({{"ok", true}}));
  addLog("配置已保存 → %s:%d", next.server, int64_t(next.port));
}

}  // namespace

vpnui::BaseRoutes baseRoutes(Client& cl, int uiPort) {
  return vpnui::baseRoutes(
      {.app = kAppName,
       .desc = "2.0.0 起管理界面为 Win32 原生桌面窗口；HTTP 通道仅保留 AI 接口（/api/status、/api/config、"
               "/api/connect、/api/disconnect、/api/logs、/api/ai/schema）",
       .exe = exeName(),
       .version = kVersion,
       .uiPort = uiPort,
       .status = [&cl] { return statusObject(cl); },
       .maskedConfig =
           [&cl] { return configJSON(*cl.currentConfig(), [](const std::string&) { return std::string(kMask); }); },
       .postConfig = [&cl](const http::Request& r, http::Response& w) { postConfig(cl, r, w); }});
}

void apiConnect(Client& cl, const http::Request& r, http::Response& w) {
  vpnui::onlyPost(r, w, [&] {
    // The reply waits for the whole attempt, including the server probe.
    std::string e = cl.doConnect();
    http::writeJSON(w, e.empty() ? json::Map({{"ok", true}}) : json::Map({{"error", e}, {"ok", false}}));
  });
}

void apiDisconnect(Client& cl, const http::Request& r, http::Response& w) {
  vpnui::onlyPost(r, w, [&] {
    cl.doDisconnect(false);
    http::writeJSON(w, json::Map({{"ok", true}}));
  });
}

}  // namespace hx::vpn

namespace hx::vpn {

std::string exeName() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A result equal to the buffer size means the path was cut off, so a fixed name stands in.
  if (n == 0 || n >= MAX_PATH) return "hxvpn-client-windows-amd64.exe";
  std::string p = Narrow(std::wstring_view(buf, n));
  // Without a separator, npos + 1 wraps to 0 and the whole text is kept.
  return p.substr(p.find_last_of("\\/") + 1);
}

}  // namespace hx::vpn
