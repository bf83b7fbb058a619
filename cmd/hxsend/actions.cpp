// hxsend's one table of actions and what is read from it: the service's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "frame/ai.h"
#include "service.h"

namespace hx::send {
namespace {

// port: the one the document's examples name.
Actions sendActions(Service* sv, int port) {
  // Base of the curl lines spelled out by hand below; aiSchema builds the same base for its
  // ExampleMaker, so change both together.
  const std::string B = "http://127.0.0.1:" + std::to_string(port);
  // Turns a plain handler function into a route that holds sv by pointer and dereferences it per
  // request. aiSchema and aiMain pass null, so they may read the rows but not call their routes;
  // with registerRoutes the Service must outlive the server's routes.
  auto on = [sv](void (*f)(Service&, const http::Request&, http::Response&)) {
    return [sv, f](const http::Request& r, http::Response& w) { f(*sv, r, w); };
  };
  // Shared by the two multipart upload rows, send-file and recv-file; the other rows keep the
  // defaults of RouteOptions.
  http::RouteOptions streamed;
  streamed.stream = true;
  streamed.maxBody = -1;
  streamed.idleTimeoutMs = 60000;
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true, a.route = on(apiRoot);
  t.push_back(a);

  // One Action is reused, so it is emptied before each hand-written row: without this reset
  // /api/self would inherit undocumented = true from the row above, and later rows a stale body,
  // params or options.
  a = {};
  a.path = "/api/self", a.desc = "本机设备信息（ID/名称/IP/端口/保存目录）", a.route = on(apiSelf);
  t.push_back(a);

  a = {};
  a.path = "/api/peers", a.desc = "在线设备列表（UDP 广播发现，15s 活跃）", a.route = on(apiPeers);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config", a.desc = "修改设备显示名";
  a.params = {{"deviceName", "设备名（1-32 字符）"}};
  a.body = R"({"deviceName":"我的设备"})";
  a.route = on(apiConfig);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/send-text", a.desc = "发送文本给在线设备（需先经发现机制拿到 peerID）";
  a.params = {{"peerID", "目标设备 ID（/api/peers 里取）"}, {"text", "文本内容"}};
  a.body = R"({"peerID":"xxx","text":"内容"})";
  a.route = on(apiSendText);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/send-file", a.desc = "发送文件给在线设备（multipart 流式转发，需 peerID）";
  a.params = {{"peerID", "目标设备 ID（multipart 字段）"}, {"file", "文件（multipart 字段）"}};
  a.example = "curl.exe -F \"peerID=xxx\" -F \"file=@本地文件\" " + B + "/api/send-file";
  a.options = streamed, a.route = on(apiSendFile);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/recv-text", a.desc = "接收文本入收件箱（供对端程序调用）";
  a.params = {{"text", "文本内容"}, {"from", "来源名（可选）"}};
  a.body = R"({"text":"内容","from":"A"})";
  a.route = on(apiRecvText);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/recv-file", a.desc = "接收文件落盘入收件箱（multipart，供对端程序调用）";
  a.params = {{"file", "文件（multipart 字段）"}, {"X-From", "请求头：来源名（可选）"}};
  a.example = "curl.exe -H \"X-From:A\" -F \"file=@本地文件\" " + B + "/api/recv-file";
  a.options = streamed, a.route = on(apiRecvFile);
  t.push_back(a);

  a = {};
  a.path = "/api/inbox", a.desc = "收件箱列表（新的在前，上限 200 条）", a.route = on(apiInbox);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/copy", a.desc = "把收到的文本条目写入剪贴板";
  a.params = {{"id", "收件条目 ID"}};
  a.body = R"({"id":"xxx"})";
  a.route = on(apiCopy);
  t.push_back(a);

  a = {};
  a.path = "/api/file", a.desc = "下载收到的文件";
  a.params = {{"id", "收件条目 ID"}};
  a.example = "curl.exe -o out.bin \"" + B + "/api/file?id=xxx\"";
  a.route = on(apiFile);
  t.push_back(a);

  // The assignment replaces whatever a held, so no reset is needed; the row still lacks its
  // handler.
  a = SchemaRow(kSchemaDescShort);
  a.route = on(apiSchema);
  t.push_back(a);

  // The machine commands: one runner reads the settings and the word's flags.
  AddAiWords(
      t,
      {{"status", "ai status [--port N]", "本机服务端口/设备信息/收件箱数（只读）"},
       {"inbox", "ai inbox [--port N]", "列出收到的文本与文件"},
       {"get", "ai get --name 文件名或条目ID [--port N]", "输出接收文件路径（文件条目）或文本原文（文本条目按 ID）"},
       {"send-file", "ai send-file --path 本地文件 --to host:port", "定向发送文件（免发现，直连目标收发端口）"},
       {"send-text", "ai send-text --text 内容 --to host:port", "定向发送文本（免发现，直连目标收发端口）"}},
      aiRun);
  return t;
}

}  // namespace

json::Value aiSchema(int port) {
  const ExampleMaker example = CurlExamples("http://127.0.0.1:" + std::to_string(port), CurlForm::HeaderBodyUrl);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  DocHead head;
  head.app = "禾岫互传";
  head.exe = exeName();
  head.port = port;
  head.version = kVersion;
  head.desc = "局域网设备互传文件与文本：UDP 广播发现 + HTTP 直传，收件箱统一管理";
  head.order = DocOrder::Alphabetical;
  return CapabilityDoc(head, sendActions(nullptr, port), example, form);
}

// Settings::Get puts the run's port over the file's, so SetHTTPPort has to come first for the
// example URLs to show the port in use.
void registerRoutes(http::Server& s, Service& svc) { AddRoutes(s, sendActions(&svc, svc.settings->Get().httpPort)); }

// Null and 0 will do here: sendActions puts port into example URLs and nowhere else, and aiRun
// takes no Service but loads the settings itself.
int aiMain(const std::vector<std::string>& args) {
  const Actions rows = sendActions(nullptr, 0);
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.dispatch = BarAiTexts(AiWords(rows));
  return AiMain(rows, e, args);
}

}  // namespace hx::send
