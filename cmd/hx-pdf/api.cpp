// The control channel: the six routes, the capability document and the log
// queue the window drains.
#include "api.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/program.h"
#include "frame/text.h"
#include "pdfops.h"
#include "pdfwrite.h"

namespace hx::pdf {

namespace {

std::mutex uiMu;
std::vector<std::string> logQ;
std::function<void()> logNotify;

void fail(http::Response& w, int status, const std::string& msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", msg}, {"ok", false}}), o);
}

// POST only; the body's first JSON value (at most 64 MiB) into the record.
bool readBody(http::Response& w, const http::Request& r, const http::Decoder& decode) {
  if (r.method != "POST") {
    fail(w, 405, "仅支持 POST 请求");
    return false;
  }
  http::ReadJSONOptions o;
  o.limit = http::kDocumentBodyLimit;
  std::string err = http::readJSON(r, decode, o);
  if (!err.empty()) {
    fail(w, 400, "请求体不是合法 JSON: " + err);
    return false;
  }
  return true;
}

json::Value texts(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

void apiImg2PDF(const http::Request& r, http::Response& w) {
  std::vector<std::string> files;
  std::string out, page;
  std::optional<double> margin;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "files", files) && json::Get(v, "out", out) && json::Get(v, "page", page) &&
               json::Get(v, "margin", margin);
      }))
    return;
  auto res = runImages2PDF(files, std::string(TrimSpace(out)), page, margin.value_or(36));
  if (!res) return fail(w, 400, res.error());
  http::writeJSON(w, json::Map({{"ok", true}, {"out", out}, {"pages", res->pages}, {"size", res->size}}));
}

void apiInfo(const http::Request& r, http::Response& w) {
  std::string src;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "src", src); })) return;
  auto res = runInfo(std::string(TrimSpace(src)));
  if (!res) return fail(w, 400, res.error());
  http::writeJSON(w, infoJSON(*res));
}

void apiMerge(const http::Request& r, http::Response& w) {
  std::vector<std::string> srcs;
  std::string out;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "srcs", srcs) && json::Get(v, "out", out);
      }))
    return;
  auto res = runMerge(srcs, std::string(TrimSpace(out)));
  if (!res) return fail(w, 400, res.error());
  http::writeJSON(w, json::Map({{"ok", true}, {"out", out}, {"pages", res->pages}}));
}

void apiSplit(const http::Request& r, http::Response& w) {
  std::string src, ranges, outDir;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "src", src) && json::Get(v, "ranges", ranges) && json::Get(v, "out_dir", outDir);
      }))
    return;
  // A caller that hangs up gets nothing written: the split stops between
  // segments and removes what it wrote.
  auto res = runSplit(std::string(TrimSpace(src)), std::string(TrimSpace(ranges)), std::string(TrimSpace(outDir)),
                      [&r] { return r.ClientGone(); });
  if (!res) return fail(w, 400, res.error());
  http::writeJSON(w, json::Map({{"files", texts(*res)}, {"ok", true}}));
}

struct Row {
  const char* method;
  const char* path;
  const char* desc;
  DocParams params;
  const char* body;  // POST example body
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"POST", "/api/img2pdf",
       "图片转 PDF：多张图片按顺序各占一页（JPEG 直接嵌入 DCTDecode，PNG/BMP/GIF 解码转 JPEG 后嵌入，透明合成白底）",
       {{"files", "图片路径数组（支持 jpg/jpeg/png/bmp/gif）"},
        {"out", "输出 PDF 路径（如 D:\\a.pdf）"},
        {"page", "auto|a4：auto=按图片像素尺寸定页（1px=1pt），a4=595x842pt 等比缩放留边距居中；缺省 auto"},
        {"margin", "A4 模式页边距（pt），缺省 36；仅 a4 模式生效"}},
       R"({"files":["D:/a.jpg","D:/b.png"],"out":"D:/out.pdf","page":"a4","margin":36})"},
      {"POST", "/api/info",
       "读取 PDF 信息：版本、页数、是否加密、文件大小、首页尺寸 page_size（对象流/交叉引用流文件页数为正则估算）",
       {{"src", "PDF 文件路径"}},
       R"({"src":"D:/a.pdf"})"},
      {"POST", "/api/merge", "合并多个 PDF（仅经典未加密、无对象流 PDF）：页树重新编号拼接，输出新 xref",
       {{"srcs", "输入 PDF 路径数组（至少 2 个）"}, {"out", "输出 PDF 路径"}},
       R"({"srcs":["D:/a.pdf","D:/b.pdf"],"out":"D:/c.pdf"})"},
      {"POST", "/api/split",
       "按页范围段拆分 PDF（仅经典未加密、无对象流 PDF）：如 \"1-3,5\" 生成两个文件（第 1 个含页 1-3、第 2 个含页 5）",
       {{"src", "输入 PDF 路径"},
        {"ranges", "页范围段，如 \"1-3,5\"、\"2\"；空 = 全部页为一段"},
        {"out_dir", "输出目录（每段输出 <原名>_<段号>.pdf）"}},
       R"({"src":"D:/a.pdf","ranges":"1-3,5","out_dir":"D:/out"})"},
      {"GET", "/api/browse", "浏览本机目录/文件列表（供界面选择路径）；不带 path 返回盘符列表",
       {{"path", "目录路径（GET 查询参数，可省略）"}}, nullptr},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, nullptr},
  };
  return r;
}

}  // namespace

int envPortOf(std::string_view text, int def) {
  std::string_view s = TrimSpace(text);
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i)) || s.size() > 12) return def;
  long long v = std::atoll(std::string(s).c_str());
  return v > 0 && v <= INT32_MAX ? int(v) : def;
}

int envPort(int def) { return envPortOf(envOr(ids::hxPdf.portVar, ""), def); }

json::Value pdfSchema(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::vector<RouteDoc> docs;
  for (const Row& r : rows()) {
    RouteDoc d{r.method, r.path, r.desc, r.params, ""};
    if (r.body) d.example = "curl.exe -X POST -H \"Content-Type: application/json\" -d " + cmdQuoted(r.body) + " " + base + r.path;
    else if (std::string_view(r.path) == "/api/browse") d.example = "curl.exe \"" + base + "/api/browse?path=D:/\"";
    else d.example = "curl.exe " + base + r.path;
    docs.push_back(std::move(d));
  }
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hx-pdf";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] = "轻量 PDF 桌面工具：图片转 PDF（JPEG 直嵌、PNG/BMP/GIF 转码嵌入）、信息读取、合并、拆分；仅支持经典未加密、无对象流的常规 PDF";
  v["endpoints"] = routeDocs(docs, DocForm{});
  v["cli"] = cliDocs({
      {"hx-pdf ai img2pdf --files \"a.jpg;b.png\" --out x.pdf [--page a4] [--margin 36]",
       "图片转 PDF（--files 多个路径以英文分号分隔，按顺序各占一页；--page auto|a4，缺省 auto）"},
      {"hx-pdf ai info --src x.pdf", "读取 PDF 信息（版本/页数/加密/大小/首页尺寸）"},
      {"hx-pdf ai merge --srcs \"a.pdf;b.pdf\" --out c.pdf", "合并 PDF（至少两个，英文分号分隔）"},
      {"hx-pdf ai split --src a.pdf --ranges \"1-3,5\" --out-dir D:\\out",
       "按范围段拆分 PDF（每段一个输出文件 <原名>_1.pdf…；留空 = 全部页一段）"},
      {"hx-pdf ai schema", "输出能力清单 JSON"},
  });
  return v;
}

void registerRoutes(http::Server& s, int port) {
  s.Handle("/api/img2pdf", apiImg2PDF);
  s.Handle("/api/info", apiInfo);
  s.Handle("/api/merge", apiMerge);
  s.Handle("/api/split", apiSplit);
  s.Handle("/api/browse", http::apiBrowse);
  s.Handle("/api/ai/schema", [port](const http::Request&, http::Response& w) { http::writeJSON(w, pdfSchema(port)); });
}

void uiLog(std::string line) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> l(uiMu);
    logQ.push_back(std::move(line));
    notify = logNotify;
  }
  if (notify) notify();
}

std::vector<std::string> takeUiLog() {
  std::lock_guard<std::mutex> l(uiMu);
  return std::exchange(logQ, {});
}

void putBackUiLog(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> l(uiMu);
  lines.insert(lines.end(), std::make_move_iterator(logQ.begin()), std::make_move_iterator(logQ.end()));
  logQ = std::move(lines);
}

void setUiLogNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> l(uiMu);
  logNotify = std::move(notify);
}

void serveAI(int port) {
  ToolChannel c;
  c.port = port;
  c.options.maxBody = http::kDocumentBodyLimit;
  c.routes = [port](http::Server& s) { registerRoutes(s, port); };
  c.say = uiLog;
  serveToolChannel(c);
}

bool parseMargin(std::string_view text, double* out) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) {
    *out = 36;
    return true;
  }
  std::string s(t);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !(v >= 0)) return false;
  *out = v;
  return true;
}

}  // namespace hx::pdf
