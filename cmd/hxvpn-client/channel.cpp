#include "channel.h"

#include <windows.h>

#include "client.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/log.h"
#include "internal/vpnui/channel.h"
#include "rules.h"
#include "sysproxy.h"

namespace hx::vpn {

namespace {

json::Value statusObject() {
  auto c = currentConfig();
  ProxyStats& s = stats();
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
void postConfig(const http::Request& r, http::Response& w) {
  auto cur = currentConfig();
  Config next = *cur;
  std::string err;
  auto doc = json::Parse(r.body, &err);
  if (!doc || !configFromJSON(*doc, &next, nullptr, &err)) {
    http::WriteText(w, 400, doc ? err : "请求体不是有效的 JSON: " + err);
    return;
  }
  if (next.password == kMask) next.password = cur->password;
  for (Profile& p : next.profiles) {
    if (p.password != kMask) continue;
    p.password.clear();
    for (const Profile& old : cur->profiles)
      if (old.name == p.name) p.password = old.password;
  }
  if (next.mode != "whitelist") next.mode = "global";
  if (next.whitelist) next.whitelist = normalizeRules(*next.whitelist);
  if (!saveConfig(configPath(), next, secrets(), &err)) {
    http::WriteText(w, 500, "保存配置失败: " + err);
    return;
  }
  setCurrentConfig(next);
  initRules();
  http::writeJSON(w, json::Map({{"ok", true}}));
  addLog("配置已保存 → %s:%d", next.server, int64_t(next.port));
}

}  // namespace

json::Value aiSchema(int uiPort) {
  std::string base = Format("http://127.0.0.1:%d", int64_t(uiPort));
  std::vector<RouteDoc> routes = {
      {"GET", "/api/status", "运行状态与流量统计（连接状态/系统代理状态/模式/上下行字节）", {},
       "curl.exe " + base + "/api/status"},
      {"GET", "/api/config", "读取配置（密码打码为 ********）", {}, "curl.exe " + base + "/api/config"},
      {"POST", "/api/config", "保存配置并立即生效（模式/白名单热更新，无需重连；密码传 ******** 表示不修改）",
       {{"server", "服务端地址"},
        {"port", "服务端端口"},
        {"password", "认证密码（********=不修改）"},
        {"mode", "global|whitelist"},
        {"whitelist", "自定义白名单域名数组"},
        {"autoProxy", "连接时是否设置系统代理"},
        {"autoConnect", "是否自动连接"}},
       "curl.exe -X POST " + base + "/api/config -H \"Content-Type: application/json\" -d " +
           cmdQuoted(R"({"mode":"whitelist","whitelist":["example.com"]})")},
      {"POST", "/api/connect", "连接：启动本地代理并按 autoProxy 设置系统代理", {},
       "curl.exe -X POST " + base + "/api/connect"},
      {"POST", "/api/disconnect", "断开：停止本地代理并恢复系统代理直连", {},
       "curl.exe -X POST " + base + "/api/disconnect"},
      {"GET", "/api/logs", "最近 500 条运行日志", {}, "curl.exe " + base + "/api/logs"},
      {"GET", "/api/ai/schema", "本能力清单（JSON）", {}, "curl.exe " + base + "/api/ai/schema"},
  };
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = false;
  return json::Map({
      {"app", kAppName},
      {"cli", cliDocs({{"ai status", "只读状态（模式/白名单/系统代理状态/运行状态），不修改任何设置"},
                       {"ai mode", "查询当前分流模式"},
                       {"ai mode global|whitelist",
                        "切换分流模式（管理界面在线时热生效；本应用无 direct 模式，直连请断开连接）"},
                       {"ai whitelist [--q 关键词]", "查询白名单域名（内置 + 自定义）"}})},
      {"desc", "本地混合代理（SOCKS5/HTTP）+ TLS 隧道海外服务端 + 白名单分流，Win32 原生窗口管理界面（HTTP 仅 AI 通道）"},
      {"endpoints", routeDocs(routes, form)},
      {"exe", exeName()},
      {"port", uiPort},
      {"version", kVersion},
  });
}

void registerRoutes(http::Server& s, int uiPort) {
  vpnui::addBaseRoutes(
      s, {.app = kAppName,
          .desc = "2.0.0 起管理界面为 Win32 原生桌面窗口；HTTP 通道仅保留 AI 接口（/api/status、/api/config、"
                  "/api/connect、/api/disconnect、/api/logs、/api/ai/schema）",
          .exe = exeName(),
          .version = kVersion,
          .uiPort = uiPort,
          .status = statusObject,
          .maskedConfig = [] { return configJSON(*currentConfig(), [](const std::string&) { return std::string(kMask); }); },
          .postConfig = postConfig});
  s.Handle("/api/connect", [](const http::Request& r, http::Response& w) {
    vpnui::onlyPost(r, w, [&] {
      std::string e = doConnect();
      http::writeJSON(w, e.empty() ? json::Map({{"ok", true}}) : json::Map({{"error", e}, {"ok", false}}));
    });
  });
  s.Handle("/api/disconnect", [](const http::Request& r, http::Response& w) {
    vpnui::onlyPost(r, w, [&] {
      doDisconnect(false);
      http::writeJSON(w, json::Map({{"ok", true}}));
    });
  });
  s.Handle("/api/ai/schema", [uiPort](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(uiPort)); });
}

}  // namespace hx::vpn

namespace hx::vpn {

std::string exeName() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "hxvpn-client-windows-amd64.exe";
  std::string p = Narrow(std::wstring_view(buf, n));
  return p.substr(p.find_last_of("\\/") + 1);
}

}  // namespace hx::vpn
