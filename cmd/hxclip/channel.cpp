/*
 * Answers the page and the API requests by calling the store or the clipboard and writing the
 * reply. Handlers that take a body run http::readReq first, with the options from postOnly, and
 * return at once when it refuses, so the store is reached only after the fields were read.
 * copyEntry puts an entry back on the clipboard for apiCopy and for the `ai` command alike, and
 * apiCopy sends its error text as the reply.
 */
#include "channel.h"

#include "clipboard.h"
#include "frame/file.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::clip {

namespace {

// The page's bytes are compiled in; sizeof gives the length, so no closing zero is needed and a
// view of them stays valid for the whole process.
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

}  // namespace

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
  if (!http::readReq(
          w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); }, postOnly()))
    return;
  // The entry is copied out first, so an unknown id gives 404 and a clipboard failure gives 500.
  Entry e;
  if (!st.find(id, &e)) return http::WriteText(w, 404, "条目不存在");
  if (Error err = copyEntry(st, e)) return http::WriteText(w, 500, err.text());
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiPin(Store& st, const http::Request& r, http::Response& w) {
  std::string id;
  bool pin = false;
  if (!http::readReq(
          w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id) && json::Get(v, "pin", pin); },
          postOnly()))
    return;
  // The body carries the wanted state, not a toggle, so a repeated request asks for the same
  // result.
  st.pin(id, pin);
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiDelete(Store& st, const http::Request& r, http::Response& w) {
  std::string id;
  if (!http::readReq(
          w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); }, postOnly()))
    return;
  st.del(id);
  http::writeJSON(w, json::Map({{"ok", true}}));
}

void apiClear(Store& st, const http::Request& r, http::Response& w) {
  http::ReadReqOptions o = postOnly();
  o.badBodyMsg = "参数错误：请在请求体提交 {\"confirm\": true}";
  // Starts false so that nothing is cleared unless the body says true.
  bool confirm = false;
  if (!http::readReq(
          w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "confirm", confirm); }, o))
    return;
  if (!confirm)
    return http::WriteText(w, 400, "清空操作不可恢复（置顶条目与图片一并删除），请显式传 confirm=true 确认");
  int n = st.clearAll();
  http::writeJSON(w,
                  json::Map({{"cleared", n}, {"msg", Sprintf("已清空 %d 条历史记录（不可恢复）", {n})}, {"ok", true}}));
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
    // Relative, so the browser resolves it against the address it used, whatever prefix stands
    // before index.html.
    w.Header("Location", "./");
    return;
  }
  if (r.path != "/") return http::WriteText(w, 404, "404 page not found");
  w.Header("Content-Type", "text/html; charset=utf-8");
  w.Body(std::string(indexPage()));
}

std::string_view indexPage() { return {reinterpret_cast<const char*>(kIndex), sizeof kIndex}; }

Error copyEntry(const Store& st, const Entry& e) {
  if (e.Kind == "text") return clipWriteText(e.Text);
  if (e.Kind == "files") return clipWriteFiles(e.Files);
  if (e.Kind == "image") {
    std::string path = st.imagePath(e.Image), png;
    // Read before the clipboard is opened, so a missing image leaves the current content in place.
    if (path.empty() || !ReadFileBytes(path, &png)) return "图片缺失";
    return clipWriteImage(png);
  }
  return "";
}

}  // namespace hx::clip
