// hxvpn-client's one table of actions and what is read from it: the
// channel's routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "ai.h"
#include "channel.h"
#include "client.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::vpn {
namespace {

// uiPort: the channel's, which the examples name.
Actions vpnActions(Client& cl, int uiPort) {
  const std::string base = Format("http://127.0.0.1:%d", int64_t(uiPort));
  const vpnui::BaseRoutes shared = baseRoutes(cl, uiPort);
  Actions t;
  Action a;

  // The same variable serves every row, so it is reset each time; otherwise a method, handler or
  // parameter list would leak into the next row.
  a = {};
  a.path = "/", a.undocumented = true, a.route = shared.root;
  t.push_back(a);

  a = {};
  a.path = "/api/status", a.desc = "运行状态与流量统计（连接状态/系统代理状态/模式/上下行字节）";
  a.route = shared.status;
  t.push_back(a);

  // One route answers both methods; the POST row documents the second.
  a = {};
  a.path = "/api/config", a.desc = "读取配置（密码打码为 ********）", a.route = shared.config;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config";
  a.desc = "保存配置并立即生效（模式/白名单热更新，无需重连；密码传 ******** 表示不修改）";
  a.params = {{"server", "服务端地址"},
              {"port", "服务端端口"},
              {"password", "认证密码（********=不修改）"},
              {"mode", "global|whitelist"},
              {"whitelist", "自定义白名单域名数组"},
              {"autoProxy", "连接时是否设置系统代理"},
              {"autoConnect", "是否自动连接"}};
  // A partial body is enough as an example: only the mode and the list are given.
  a.body = R"({"mode":"whitelist","whitelist":["example.com"]})";
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/connect", a.desc = "连接：启动本地代理并按 autoProxy 设置系统代理";
  a.example = "curl.exe -X POST " + base + "/api/connect",
  a.route = [&cl](const http::Request& r, http::Response& w) { apiConnect(cl, r, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/disconnect", a.desc = "断开：停止本地代理并恢复系统代理直连";
  a.example = "curl.exe -X POST " + base + "/api/disconnect",
  a.route = [&cl](const http::Request& r, http::Response& w) { apiDisconnect(cl, r, w); };
  t.push_back(a);

  a = {};
  a.path = "/api/logs", a.desc = "最近 500 条运行日志", a.route = shared.logs;
  t.push_back(a);

  a = SchemaRow(kSchemaDescShort);
  // The document is built anew on each request. Its builder calls vpnActions again, which does not
  // recurse because this handler is only stored here, not run.
  a.route = [&cl, uiPort](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(cl, uiPort)); };
  t.push_back(a);

  // The machine commands; the mode's two forms are two command lines.
  a = {};
  a.word = "status", a.cli = "ai status", a.cliDesc = "只读状态（模式/白名单/系统代理状态/运行状态），不修改任何设置";
  a.ai = [&cl](const std::vector<std::string>& rest) { return aiStatus(cl, rest); };
  t.push_back(a);

  a = {};
  a.word = "mode", a.cli = "ai mode", a.cliDesc = "查询当前分流模式",
  a.ai = [&cl](const std::vector<std::string>& rest) { return aiMode(cl, rest); };
  t.push_back(a);

  // Documentation only: without a word or handler of its own it adds no command. The "mode" row
  // above receives both forms, with the arguments in rest.
  a = {};
  a.cli = "ai mode global|whitelist";
  a.cliDesc = "切换分流模式（管理界面在线时热生效；本应用无 direct 模式，直连请断开连接）";
  t.push_back(a);

  a = {};
  a.word = "whitelist", a.cli = "ai whitelist [--q 关键词]", a.cliDesc = "查询白名单域名（内置 + 自定义）";
  a.ai = [&cl](const std::vector<std::string>& rest) { return aiWhitelist(cl, rest); };
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(Client& cl, int uiPort) {
  const ExampleMaker example = CurlExamples(Format("http://127.0.0.1:%d", int64_t(uiPort)), CurlForm::UrlHeaderBody);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = false;
  DocHead head;
  head.app = kAppName;
  head.exe = exeName();
  head.port = uiPort;
  head.version = kVersion;
  head.desc = "本地混合代理（SOCKS5/HTTP）+ TLS 隧道海外服务端 + 白名单分流，Win32 原生窗口管理界面（HTTP 仅 AI 通道）";
  head.order = DocOrder::Alphabetical;
  return CapabilityDoc(head, vpnActions(cl, uiPort), example, form);
}

// The stored handlers hold cl by reference, so the client must outlive the server's use of them.
void registerRoutes(http::Server& s, int uiPort, Client& cl) { AddRoutes(s, vpnActions(cl, uiPort)); }

// Takes the port from the client's current configuration, since no channel passes one in. The
// accepted words are read from the same rows that carry the handlers, so the usage texts and the
// dispatch cannot drift apart.
int aiMain(const std::vector<std::string>& args, Client& cl) {
  const Actions rows = vpnActions(cl, cl.currentConfig()->uiPort);
  return RunAi(rows, BarAiTexts(AiWords(rows)), args);
}

}  // namespace hx::vpn
