// hx-ocr's one table of actions and what is read from it: the channel's
// routes and the capability document.
#include "actions.h"

#include "config.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::ocr {

namespace {

constexpr char kBase[] = "http://127.0.0.1:28800";

std::string postExample(std::string_view path, std::string_view body) {
  return "curl -X POST " + std::string(kBase) + std::string(path) + " -H \"Content-Type: application/json\" -d " +
         cmdQuoted(body);
}

}  // namespace

Actions ocrActions(int port, const ChannelHooks& hooks) {
  Actions t;
  Action a;

  a = {};
  a.path = "/api/status", a.desc = "查询运行状态、OCR 引擎语言包与最近一次识别结果";
  a.example = "curl " + std::string(kBase) + "/api/status";
  a.route = [port](const http::Request& r, http::Response& w) { handleStatus(r, w, port); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/ocr", a.desc = "识别本地图片或 base64 图片，返回纯文本与分块坐标";
  a.params = {{"image_path", ""}, {"image_base64", ""}, {"language", ""}, {"with_blocks", ""}};
  a.example = postExample("/api/ocr", R"({"image_path":"D:\\test.png","language":"zh-Hans","with_blocks":true})");
  a.route = [hooks](const http::Request& r, http::Response& w) { handleOCR(r, w, hooks); };
  t.push_back(a);

  // One route answers both methods; the document lists them apart.
  a = {};
  a.path = "/api/config", a.desc = "读取当前配置与目录";
  a.example = "curl " + std::string(kBase) + "/api/config";
  a.route = [hooks](const http::Request& r, http::Response& w) { handleConfig(r, w, hooks); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config", a.desc = "更新配置（language / with_blocks / shot_dir）";
  a.example = postExample("/api/config", R"({"language":"zh-Hans","with_blocks":true})");
  t.push_back(a);

  a = {};
  a.path = "/api/ai/schema", a.undocumented = true;
  a.route = [](const http::Request& r, http::Response& w) {
    if (r.method != "GET") return fail(w, 405, "只支持 GET 请求");
    reply(w, 200, aiSchema());
    const std::string ua = r.Header("User-Agent");
    if (ua.find("curl") == std::string::npos) LogLine("AI schema 已读取：" + ua);
  };
  t.push_back(a);
  return t;
}

namespace {

// The document's own entry shape: keys in byte order, the parameters as a
// list of names (the status route shows an empty list, the configuration
// none).
json::Value entry(const Action& a) {
  json::Value e = json::Value::object();
  e["example"] = a.example;
  e["method"] = a.method;
  if (!a.params.empty() || std::string_view(a.path) == "/api/status") {
    json::Value names = json::Value::array();
    for (const auto& p : a.params) names.push_back(p.first);
    e["params"] = std::move(names);
  }
  e["path"] = a.path;
  e["summary"] = a.desc;
  return e;
}

}  // namespace

json::Value aiSchema() {
  static const ChannelHooks none;  // the document reads the rows' texts only
  DocHead head;
  head.app = "hx-ocr", head.version = kVersion, head.order = DocOrder::Alphabetical;
  json::Value cli = json::Map(
      {{"exit_code", "0=成功，2=参数/识别失败"},
       {"headless", "hx-ocr.exe -headless -image <图片路径> [-lang zh-Hans] [-blocks] [-json] [-out <txt>]"}});
  return CapabilityDoc(
      head, EntriesOf(ocrActions(28800, none), entry), std::move(cli),
      {{"data", json::Map({{"data_dir", appDataDir()}, {"log_file", logPath()}})},
       {"label", kLabel},
       {"notes", json::Value::array({"图片只在本地处理，不上传网络", "中文语言包缺失时会返回可操作的中文提示"})},
       {"offline", true},
       {"ok", true}});
}

void registerRoutes(http::Server& s, int port, const ChannelHooks& hooks) { AddRoutes(s, ocrActions(port, hooks)); }

}  // namespace hx::ocr
