#include "channel.h"

#include "clipboard.h"
#include "frame/capability.h"
#include "frame/file.h"
#include "frame/httpapi.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::clip {

std::string exeFileName();  // ai.cpp

namespace {

const unsigned char kIndex[] = {
#include "web_index.inc"
};

http::ReadReqOptions postOnly() {
  http::ReadReqOptions o;
  o.allowPut = false;
  o.methodMsg = "仅支持 POST";
  o.badBodyMsg = "参数错误";
  return o;
}

void apiEntries(Store& st, const http::Request& r, http::Response& w) {
  std::string q = lowerText(TrimSpace(r.QueryParam("q")));
  // Written straight from the store: a term typed as the search begins
  // finds most of the history, and copying those entries and building a
  // value of them took most of the reply's time.
  std::string body = st.queryJSON(r.QueryParam("kind"), q);
  body.push_back('\n');
  w.Header("Content-Type", "application/json; charset=utf-8");
  w.Body(std::move(body));
}

void apiCopy(Store& st, const http::Request& r, http::Response& w) {
  std::string id;
  if (!http::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); }, postOnly()))
    return;
  Entry e;
  if (!st.find(id, &e)) return http::WriteText(w, 404, "条目不存在");
  if (std::string err = copyEntry(st, e); !err.empty()) return http::WriteText(w, 500, err);
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiPin(Store& st, const http::Request& r, http::Response& w) {
  std::string id;
  bool pin = false;
  if (!http::readReq(
          w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id) && json::Get(v, "pin", pin); },
          postOnly()))
    return;
  st.pin(id, pin);
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiDelete(Store& st, const http::Request& r, http::Response& w) {
  std::string id;
  if (!http::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); }, postOnly()))
    return;
  st.del(id);
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiClear(Store& st, const http::Request& r, http::Response& w) {
  http::ReadReqOptions o = postOnly();
  o.badBodyMsg = "参数错误：请在请求体提交 {\"confirm\": true}";
  bool confirm = false;
  if (!http::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "confirm", confirm); }, o))
    return;
  if (!confirm)
    return http::WriteText(w, 400, "清空操作不可恢复（置顶条目与图片一并删除），请显式传 confirm=true 确认");
  int n = st.clearAll();
  http::writeJSON(w, json::Map({{"cleared", n},
                                {"msg", Sprintf("已清空 %d 条历史记录（不可恢复）", {n})},
                                {"ok", true}}));
}

void apiImage(Store& st, const http::Request& r, http::Response& w) {
  std::string path = st.imagePath(r.QueryParam("name"));
  std::string bytes;
  if (path.empty() || !ReadFileBytes(path, &bytes)) return http::WriteText(w, 404, "404 page not found");
  w.Header("Content-Type", "image/png");
  w.Body(std::move(bytes));
}

void page(const http::Request& r, http::Response& w) {
  if (r.path == "/index.html") {
    w.Status(301);
    w.Header("Location", "./");
    return;
  }
  if (r.path != "/") return http::WriteText(w, 404, "404 page not found");
  w.Header("Content-Type", "text/html; charset=utf-8");
  w.Body(std::string(indexPage()));
}

}  // namespace

std::string_view indexPage() { return {reinterpret_cast<const char*>(kIndex), sizeof kIndex}; }

std::string copyEntry(const Store& st, const Entry& e) {
  if (e.Kind == "text") return clipWriteText(e.Text);
  if (e.Kind == "files") return clipWriteFiles(e.Files);
  if (e.Kind == "image") {
    std::string path = st.imagePath(e.Image), png;
    if (path.empty() || !ReadFileBytes(path, &png)) return "图片缺失";
    return clipWriteImage(png);
  }
  return "";
}


Actions clipActions(Store* st, int port) {
  const std::string base = Sprintf("http://127.0.0.1:%d", {port});
  auto on = [st](void (*f)(Store&, const http::Request&, http::Response&)) {
    return [st, f](const http::Request& r, http::Response& w) { f(*st, r, w); };
  };
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true, a.route = page;
  t.push_back(a);

  a = {};
  a.path = "/api/entries", a.desc = "历史列表（新的在前，置顶优先）";
  a.params = {{"q", "搜索关键词（可选，匹配文本/文件路径，忽略大小写）"}, {"kind", "类型过滤 text|files|image|all（可选）"}};
  a.example = "curl.exe \"" + base + "/api/entries?kind=text\"";
  a.route = on(apiEntries);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/copy", a.desc = "把条目写回剪贴板", a.params = {{"id", "条目 ID"}};
  a.body = "{\"id\":\"xxx\"}", a.route = on(apiCopy);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pin", a.desc = "置顶/取消置顶条目", a.params = {{"id", "条目 ID"}, {"pin", "true|false"}};
  a.body = "{\"id\":\"xxx\",\"pin\":true}", a.route = on(apiPin);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/delete", a.desc = "删除条目（图片条目同时删除 PNG 文件）", a.params = {{"id", "条目 ID"}};
  a.body = "{\"id\":\"xxx\"}", a.route = on(apiDelete);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/clear", a.desc = "清空全部历史（不可恢复，必须显式确认）";
  a.params = {{"confirm", "必须为 true；缺省或 false 返回 400"}};
  a.body = "{\"confirm\":true}", a.route = on(apiClear);
  t.push_back(a);

  a = {};
  a.path = "/api/image", a.desc = "输出条目 PNG 图片（供预览/下载）", a.params = {{"name", "图片文件名（条目的 image 字段）"}};
  a.example = "curl.exe -o img.png \"" + base + "/api/image?name=xxx.png\"";
  a.route = on(apiImage);
  t.push_back(a);

  a = SchemaRow(kSchemaDescShort);
  a.route = [port](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(port)); };
  t.push_back(a);
  AddAiWords(t, {
      {"list", "ai list [--type text|image|files] [--limit N] [--dir 目录]", "列出历史（index 从 1 开始，供 get/copy 使用）"},
      {"get", "ai get --index N [--dir 目录]", "输出该条内容（文本原文 / 图片 PNG 路径 / 文件路径列表）"},
      {"copy", "ai copy --index N [--dir 目录]", "把该条写回剪贴板"},
      {"search", "ai search --q 关键词 [--dir 目录]", "搜索文本内容与文件路径"},
      {"stats", "ai stats [--dir 目录]", "统计条数与类型分布"},
  }, aiCommand);
  return t;
}

json::Value aiSchema(int port) {
  const std::string base = Sprintf("http://127.0.0.1:%d", {port});
  const ExampleMaker example = CurlExamples(base, CurlForm::UrlHeaderBody);
  const Actions rows = clipActions(nullptr, port);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  return json::Map({
      {"app", "禾岫剪贴板"},
      {"cli", CliOf(rows)},
      {"desc", "Windows 剪贴板历史管理：自动捕获文本/文件/截图，可搜索、置顶、一键回贴"},
      {"endpoints", EndpointsOf(rows, example, form)},
      {"exe", exeFileName()},
      {"port", port},
      {"version", kVersion},
  });
}

void registerRoutes(http::Server& s, Store& st, int port) { AddRoutes(s, clipActions(&st, port)); }

}  // namespace hx::clip
