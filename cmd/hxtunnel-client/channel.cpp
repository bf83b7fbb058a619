#include "channel.h"

#include "engine.h"
#include "frame/httpapi.h"
#include "frame/text.h"
#include "internal/vpnui/channel.h"

namespace hx::tunnel {

namespace {

constexpr const char* kTitle = "禾岫穿透客户端";
constexpr const char* kExe = "hxtunnel-client";

json::Value ok() { return json::Map({{"ok", true}}); }

json::Value statusObject() {
  auto c = currentConfig();
  TunnelStatus& s = status();
  json::Value rows = json::Value::array();
  for (const Mapping& m : c->mappings) {
    json::Value r = mappingJSON(m);
    r["conns"] = mapConns(m.remote);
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
      {"blocked", connectBlockedReason()},
      {"configPath", configPath()},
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
void postConfig(const http::Request& r, http::Response& w) {
  auto cur = currentConfig();
  Config next = *cur;
  std::string err;
  auto doc = json::Parse(r.body, &err);
  if (!doc || !configFromJSON(*doc, &next, nullptr, &err)) {
    http::WriteText(w, 400, err);
    return;
  }
  if (json::Member(*doc, "password") && next.password == kMask) next.password = cur->password;
  if (json::Member(*doc, "port") && (next.port < 1 || next.port > 65535)) next.port = 443;
  if (json::Member(*doc, "uiPort") && (next.uiPort < 1 || next.uiPort > 65535)) next.uiPort = 9100;
  if (json::Member(*doc, "mappings")) next.mappings = filterMappings(next.mappings);
  setCurrentConfig(next);
  if (!saveConfig(configPath(), next, secrets(), &err)) {
    setCurrentConfig(*cur);
    http::WriteText(w, 500, "保存配置失败: " + err);
    return;
  }
  if (std::string reason = connectBlockedReason(); !reason.empty()) {
    addLog("配置已保存，但尚未完成连接设置：%s", reason);
    http::writeJSON(w, json::Map({{"ok", true}, {"warning", reason}}));
    return;
  }
  addLog("配置已保存（%d 个映射），正在重连生效…", int64_t(next.mappings.size()));
  breakCtrl();
  requestConnect();
  http::writeJSON(w, ok());
}

}  // namespace

json::Value aiSchema(int uiPort) {
  std::string base = Format("http://127.0.0.1:%d", int64_t(uiPort));
  json::Value sample = json::Value::object();
  sample["server"] = "你的服务器";
  sample["port"] = 8080;
  sample["password"] = "***";
  sample["uiPort"] = 9101;
  sample["autoConnect"] = true;
  sample["mappings"] = json::Value::array({mappingJSON({17000, "127.0.0.1:3389", "远程桌面"})});
  struct Row {
    const char *method, *path, *desc, *params;
    std::string example;
  };
  std::vector<Row> rows = {
      {"GET", "/", "应用信息（原生窗口版）", "无", base + "/"},
      {"GET", "/api/ai/schema", "本能力清单（JSON）", "无", base + "/api/ai/schema"},
      {"GET", "/api/status", "运行状态：连接/重连次数/流量/各映射转发计数", "无", base + "/api/status"},
      {"GET", "/api/config", "读取当前配置（密码打码）", "无", base + "/api/config"},
      {"POST", "/api/config", "保存配置并断开旧连接立即重连生效",
       "body: Config JSON（server/port/password/fingerprint/uiPort/autoConnect/clientID/mappings[]）",
       json::Write(sample)},
      {"POST", "/api/connect", "唤醒连接循环，立即（重）连接服务端", "无", "curl -X POST " + base + "/api/connect"},
      {"POST", "/api/disconnect", "手动断开隧道（等待手动连接）", "无", "curl -X POST " + base + "/api/disconnect"},
      {"GET", "/api/logs", "最近运行日志（最多 500 行）", "无", base + "/api/logs"},
  };
  json::Value eps = json::Value::array();
  for (const Row& r : rows)
    eps.push_back(json::Map({{"method", r.method}, {"path", r.path}, {"desc", r.desc}, {"params", r.params},
                             {"example", r.example}}));
  return json::Map({
      {"app", kTitle},
      {"exe", kExe},
      {"port", uiPort},
      {"version", kVersion},
      {"cli", json::Value::array()},
      {"desc", "禾岫自研的内网穿透客户端：与公网服务端建立 TLS 控制连接，注册「远程端口 → 本地目标」映射，断线自动重连；"
               "2.0.0 起管理界面为 Win32 原生桌面窗口，HTTP 仅监听 127.0.0.1 作为 AI 通道。实际转发走服务端远程端口。"},
      {"endpoints", std::move(eps)},
  });
}

void registerRoutes(http::Server& s, int uiPort) {
  vpnui::addBaseRoutes(
      s, {.app = kTitle,
          .desc = "2.0.0 起管理界面为 Win32 原生桌面窗口；HTTP 通道仅保留 AI 接口（/api/ai/schema、"
                  "/api/status、/api/config、/api/connect、/api/disconnect、/api/logs）",
          .exe = kExe,
          .version = kVersion,
          .uiPort = uiPort,
          .status = statusObject,
          .maskedConfig = [] { return configJSON(*currentConfig(), [](const std::string&) { return std::string(kMask); }); },
          .postConfig = postConfig});
  s.Handle("/api/ai/schema", [uiPort](const http::Request& r, http::Response& w) {
    if (r.method != "GET") {
      w.Status(405);
      return;
    }
    http::writeJSON(w, aiSchema(uiPort));
  });
  s.Handle("/api/connect", [](const http::Request& r, http::Response& w) {
    vpnui::onlyPost(r, w, [&] {
      if (std::string reason = connectBlockedReason(); !reason.empty()) {
        addLog("AI 接口连接被拒：%s", reason);
        http::writeJSON(w, json::Map({{"error", "未完成连接配置：" + reason}, {"ok", false}}), {.status = 400});
        return;
      }
      if (!status().connected.load()) {
        status().gaveUp = false;
        requestConnect();
      }
      http::writeJSON(w, ok());
    });
  });
  s.Handle("/api/disconnect", [](const http::Request& r, http::Response& w) {
    vpnui::onlyPost(r, w, [&] {
      closeCtrl("正常关闭");
      addLog("已手动断开");
      http::writeJSON(w, ok());
    });
  });
}

}  // namespace hx::tunnel
