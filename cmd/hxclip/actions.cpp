// hxclip's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "ai.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::clip {

// Builds a new table at each call. st may be null when the table is only read for its texts or its
// `ai` words; the routes made with on() dereference it when a request arrives.
Actions clipActions(Store* st, int port) {
  const std::string base = Sprintf("http://127.0.0.1:%d", {port});
  // Fits a handler that wants the Store to the plain route signature. The inner lambda copies st
  // and f, because on itself is gone once the table is returned.
  auto on = [st](void (*f)(Store&, const http::Request&, http::Response&)) {
    return [st, f](const http::Request& r, http::Response& w) { f(*st, r, w); };
  };
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true, a.route = page;
  t.push_back(a);

  // Each row starts from an empty Action. Without the reset /api/image, which sets no method,
  // would inherit POST and the body from /api/clear.
  a = {};
  a.path = "/api/entries", a.desc = "历史列表（新的在前，置顶优先）";
  a.params = {{"q", "搜索关键词（可选，匹配文本/文件路径，忽略大小写）"},
              {"kind", "类型过滤 text|files|image|all（可选）"}};
  a.example = "curl.exe \"" + base + "/api/entries?kind=text\"";
  a.route = on(apiEntries);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/copy", a.desc = "把条目写回剪贴板", a.params = {{"id", "条目 ID"}};
  a.body = "{\"id\":\"xxx\"}", a.route = on(apiCopy);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pin", a.desc = "置顶/取消置顶条目",
  a.params = {{"id", "条目 ID"}, {"pin", "true|false"}};
  a.body = "{\"id\":\"xxx\",\"pin\":true}", a.route = on(apiPin);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/delete", a.desc = "删除条目（图片条目同时删除 PNG 文件）",
  a.params = {{"id", "条目 ID"}};
  a.body = "{\"id\":\"xxx\"}", a.route = on(apiDelete);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/clear", a.desc = "清空全部历史（不可恢复，必须显式确认）";
  a.params = {{"confirm", "必须为 true；缺省或 false 返回 400"}};
  a.body = "{\"confirm\":true}", a.route = on(apiClear);
  t.push_back(a);

  a = {};
  a.path = "/api/image", a.desc = "输出条目 PNG 图片（供预览/下载）",
  a.params = {{"name", "图片文件名（条目的 image 字段）"}};
  a.example = "curl.exe -o img.png \"" + base + "/api/image?name=xxx.png\"";
  a.route = on(apiImage);
  t.push_back(a);

  a = SchemaRow(kSchemaDescShort);
  // The document is built per request. aiSchema calls clipActions again, but this body does not
  // run while the table is being built, so there is no endless recursion.
  a.route = [port](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(port)); };
  t.push_back(a);
  AddAiWords(t,
             {
                 {"list", "ai list [--type text|image|files] [--limit N] [--dir 目录]",
                  "列出历史（index 从 1 开始，供 get/copy 使用）"},
                 {"get", "ai get --index N [--dir 目录]", "输出该条内容（文本原文 / 图片 PNG 路径 / 文件路径列表）"},
                 {"copy", "ai copy --index N [--dir 目录]", "把该条写回剪贴板"},
                 {"search", "ai search --q 关键词 [--dir 目录]", "搜索文本内容与文件路径"},
                 {"stats", "ai stats [--dir 目录]", "统计条数与类型分布"},
             },
             aiCommand);
  return t;
}

// Needs no Store: the table is made with a null one and none of its routes is called here. port
// ends up in the example addresses.
json::Value aiSchema(int port) {
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  return CapabilityDoc({.app = "禾岫剪贴板",
                        .exe = exeFileName(),
                        .port = port,
                        .version = kVersion,
                        .desc = "Windows 剪贴板历史管理：自动捕获文本/文件/截图，可搜索、置顶、一键回贴",
                        .order = DocOrder::Alphabetical},
                       clipActions(nullptr, port),
                       CurlExamples(Sprintf("http://127.0.0.1:%d", {port}), CurlForm::UrlHeaderBody), form);
}

// The routes keep the address of st, so the Store must outlive the server.
void registerRoutes(http::Server& s, Store& st, int port) { AddRoutes(s, clipActions(&st, port)); }

int aiMain(const std::vector<std::string>& args) {
  // No server is started here, so the table's addresses use the default port. The five names
  // repeat the table's `ai` words; keep the two lists in step.
  return RunAi(clipActions(nullptr, kDefaultPort), BarAiTexts({"list", "get", "copy", "search", "stats"}), args);
}

}  // namespace hx::clip
