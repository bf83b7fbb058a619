// hxtunnel-client's one table of actions and what is read from it: the
// channel's routes and the capability document. The program has no `ai`
// words.
#include "frame/actions.h"

#include "channel.h"
#include "engine.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::tunnel {
namespace {

// The settings a script would send, as the document shows them.
std::string sampleConfig() {
  json::Value sample = json::Value::object();
  sample["server"] = "你的服务器";
  sample["port"] = 8080;
  sample["password"] = "***";
  sample["uiPort"] = 9101;
  sample["autoConnect"] = true;
  sample["mappings"] = json::Value::array({mappingJSON({17000, "127.0.0.1:3389", "远程桌面"})});
  return json::Write(sample);
}

// uiPort: the channel's, which the examples name; e: the engine the routes
// act on (null while only the texts are read).
Actions tunnelActions(int uiPort, Engine* e) {
  const std::string base = Format("http://127.0.0.1:%d", int64_t(uiPort));
  const vpnui::BaseRoutes shared = baseRoutes(e, uiPort);
  auto on = [e](void (*f)(Engine&, const http::Request&, http::Response&)) {
    return [e, f](const http::Request& r, http::Response& w) { f(*e, r, w); };
  };
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.desc = "应用信息（原生窗口版）", a.route = shared.root;
  t.push_back(a);

  a = SchemaRow(kSchemaDescShort);
  a.route = [uiPort](const http::Request& r, http::Response& w) {
    if (r.method != "GET") {
      w.Status(405);
      return;
    }
    http::writeJSON(w, aiSchema(uiPort));
  };
  t.push_back(a);

  a = {};
  a.path = "/api/status", a.desc = "运行状态：连接/重连次数/流量/各映射转发计数", a.route = shared.status;
  t.push_back(a);

  // One route answers both methods; the POST row documents the second.
  a = {};
  a.path = "/api/config", a.desc = "读取当前配置（密码打码）", a.route = shared.config;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config", a.desc = "保存配置并断开旧连接立即重连生效";
  a.params = {{"body", "Config JSON（server/port/password/fingerprint/uiPort/autoConnect/clientID/mappings[]）"}};
  a.example = sampleConfig();
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/connect", a.desc = "唤醒连接循环，立即（重）连接服务端", a.route = on(apiConnect);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/disconnect", a.desc = "手动断开隧道（等待手动连接）", a.route = on(apiDisconnect);
  t.push_back(a);

  a = {};
  a.path = "/api/logs", a.desc = "最近运行日志（最多 500 行）", a.route = shared.logs;
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(int uiPort) {
  const std::string base = Format("http://127.0.0.1:%d", int64_t(uiPort));
  // The document's own entry shape: keys in byte order, the parameters one
  // text ("无" for none), a GET's example its address and a POST's a curl
  // line.
  auto entry = [&base](const Action& a) {
    std::string params = "无";
    if (!a.params.empty()) params = a.params.front().first + ": " + a.params.front().second;
    std::string example = a.example;
    if (example.empty())
      example = std::string_view(a.method) == "GET" ? base + a.path
                                                    : "curl -X " + std::string(a.method) + " " + base + a.path;
    return json::Map(
        {{"method", a.method}, {"path", a.path}, {"desc", a.desc}, {"params", params}, {"example", example}});
  };
  const Actions rows = tunnelActions(uiPort, nullptr);
  DocHead head;
  head.app = kTitle;
  head.exe = kExe;
  head.port = uiPort;
  head.version = kVersion;
  head.desc =
      "禾岫自研的内网穿透客户端：与公网服务端建立 TLS 控制连接，注册「远程端口 → 本地目标」映射，断线自动重连；"
      "2.0.0 起管理界面为 Win32 原生桌面窗口，HTTP 仅监听 127.0.0.1 作为 AI 通道。实际转发走服务端远程端口。";
  head.order = DocOrder::Alphabetical;
  return CapabilityDoc(head, EntriesOf(rows, entry), CliOf(rows));
}

void registerRoutes(http::Server& s, int uiPort, Engine& e) { AddRoutes(s, tunnelActions(uiPort, &e)); }

}  // namespace hx::tunnel
