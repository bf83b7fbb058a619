#include "channel.h"

#include "ai.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/file.h"
#include "frame/httpapi.h"
#include "frame/text.h"
#include "md.h"
#include "naming.h"

namespace hx::xport {
namespace {

void fail(http::Response& w, int status, const std::string& msg) {
  http::writeJSON(w, json::Map({{"error", msg}}), {status});
}
void writeOK(http::Response& w, const json::Value& v) { http::writeJSON(w, v, {200}); }

// The body's first JSON value, keys in any case; false after answering 400.
bool readBody(const http::Request& r, http::Response& w, std::initializer_list<std::pair<const char*, std::string*>> fields) {
  http::ReadJSONOptions o;
  o.limit = http::kDocumentBodyLimit;
  std::string err = http::readJSON(
      r,
      [&](const json::Value& v, std::string*) {
        if (!v.is_object()) return false;
        for (auto& [name, out] : fields)
          if (!json::Get(v, name, *out)) return false;
        return true;
      },
      o);
  if (err.empty() && r.bodyTruncated) err = "too large";
  if (!err.empty()) {
    fail(w, 400, "请求格式错误");
    return false;
  }
  return true;
}

void apiOpen(const ExportDeps& d, const http::Request& r, http::Response& w) {
  std::string path;
  if (!readBody(r, w, {{"path", &path}})) return;
  path = std::string(TrimSpace(path));
  if (!mdExt(extOf(path))) return fail(w, 400, "仅支持 .md / .markdown / .txt 文件");
  std::string err;
  int64_t size = fileSize(path, &err);
  if (!err.empty()) return fail(w, 400, "无法读取文件: " + err);
  if (size > kMaxSource) return fail(w, 400, "文件超过 10MB");
  std::string md;
  if (!ReadFileBytes(path, &md, &err)) return fail(w, 400, "无法读取文件: " + err);
  if (int64_t(md.size()) > kMaxSource) return fail(w, 400, "文件超过 10MB");
  d.recent->push(path);
  size_t sep = path.find_last_of("\\/");
  std::string dir = absPath(sep == std::string::npos ? "." : path.substr(0, sep == 0 ? 1 : sep));
  writeOK(w, json::Map({{"base", fileURL(dir)}, {"dir", dir}, {"md", md}, {"name", baseName(path)}}));
}

void apiPreview(const http::Request& r, http::Response& w) {
  std::string md, base;
  if (!readBody(r, w, {{"md", &md}, {"base", &base}})) return;
  writeOK(w, json::Map({{"html", exportPage("预览", MDToHTML(md, TrimSpace(base)))}}));
}

void apiRender(const ExportDeps& d, const http::Request& r, http::Response& w) {
  std::string md, mode, dirIn, name;
  if (!readBody(r, w, {{"md", &md}, {"mode", &mode}, {"dir", &dirIn}, {"name", &name}})) return;
  if (TrimSpace(md).empty()) return fail(w, 400, "内容为空");
  std::string dir(TrimSpace(dirIn));
  std::string out = dir.empty() ? d.defaultDir() : dir;
  if (!isDir(out)) return fail(w, 400, "输出目录不存在: " + out);
  std::string file = sanitizeName(name);
  std::string base = !dir.empty() && (isDir(dir) || isFile(dir)) ? fileURL(dir) : "";
  std::string ext = mode == "html" ? ".html" : mode == "pdf" ? ".pdf" : mode == "png" ? ".png" : "";
  if (ext.empty() && mode != "wx") return fail(w, 400, "未知导出模式: " + mode);
  std::string frag = MDToHTML(md, base);
  if (out.back() != '\\' && out.back() != '/') out += '\\';
  std::string target = out + file + ext;
  Outcome o = exportTo(d, mode, frag, file, target, "hxexport-");
  switch (o.kind) {
    case Failure::Write: return fail(w, 500, "写出失败: " + o.err);
    case Failure::Temp: return fail(w, 500, "写出临时文件失败: " + o.err);
    case Failure::Render: return fail(w, 500, o.err);
    case Failure::Clip: return fail(w, 500, "写入剪贴板失败: " + o.err);
    case Failure::None: break;
  }
  if (mode == "wx") return writeOK(w, json::Map({{"copied", true}}));
  if (mode != "png") return writeOK(w, json::Map({{"path", target}}));
  json::Value v = json::Map({{"height", o.height}, {"path", target}});
  if (!o.warning.empty()) v = json::Map({{"height", o.height}, {"path", target}, {"warning", o.warning}});
  writeOK(w, v);
}

void apiRecent(const ExportDeps& d, http::Response& w) {
  auto list = d.recent->load();
  json::Value v = nullptr;
  if (list) {
    v = json::Value::array();
    for (const auto& e : *list) v.push_back(e);
  }
  writeOK(w, json::Map({{"recent", v}}));
}

void apiEdge(const ExportDeps& d, http::Response& w) {
  std::string path, err;
  if (d.edge->find(&path, &err)) return writeOK(w, json::Map({{"found", true}, {"path", path}}));
  writeOK(w, json::Map({{"found", false}}));
}


}  // namespace

Actions exportActions(const ExportDeps& d, int port) {
  const ExportDeps* dp = &d;
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true;
  a.route = [](const http::Request&, http::Response& w) {
    writeOK(w, json::Map({{"app", kAppName},
                          {"hint", "v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 /api/ai/schema"},
                          {"version", kVersion}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/open", a.desc = "加载 Markdown 文件，返回原文与所在目录（记入最近文件）";
  a.params = {{"path", "MD 文件路径，仅支持 .md / .markdown / .txt，不超过 10MB"}};
  a.body = R"({"path":"D:/docs/a.md"})";
  a.route = [dp](const http::Request& r, http::Response& w) { apiOpen(*dp, r, w); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/preview", a.desc = "实时预览：渲染为完整 HTML 页面（与导出同一管线）";
  a.params = {{"base", "本地图片相对路径 base（形如 file:///D:/dir），可为空"}, {"md", "Markdown 源文本"}};
  a.body = R"({"md":"# 标题"})";
  a.route = apiPreview;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/render";
  a.desc = "渲染导出：mode=html 写文件 / pdf 打印 / png 截长图 / wx 复制公众号排版到剪贴板";
  a.params = {{"dir", "输出目录，缺省为用户下载文件夹"},
              {"md", "Markdown 源文本"},
              {"mode", "html | pdf | png | wx"},
              {"name", "输出基础文件名（不含扩展名），缺省为「导出文档」"}};
  a.body = R"({"md":"# 标题","mode":"html","dir":"D:/out","name":"a"})";
  a.route = [dp](const http::Request& r, http::Response& w) { apiRender(*dp, r, w); };
  t.push_back(a);

  a = {};
  a.path = "/api/recent", a.desc = "返回最近打开的文件列表（持久化在 %AppData%/HexiuExport/recent.json）";
  a.route = [dp](const http::Request&, http::Response& w) { apiRecent(*dp, w); };
  t.push_back(a);

  a = {};
  a.path = "/api/edge", a.desc = "探测系统 Microsoft Edge 是否可用（PDF/长图渲染依赖）";
  a.route = [dp](const http::Request&, http::Response& w) { apiEdge(*dp, w); };
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  const int schemaPort = aiPort(std::to_string(port), 9500);
  a.route = [schemaPort](const http::Request&, http::Response& w) { writeOK(w, exportSchema(schemaPort)); };
  t.push_back(a);

  // The machine commands: one runner for the four words (it checks the
  // flags before it looks at the word).
  AddAiWords(t,
             {{"html", "hxexport ai html --in a.md --out a.html", "导出为自包含 HTML"},
              {"pdf", "hxexport ai pdf --in a.md --out a.pdf", "用系统 Edge 打印为 PDF"},
              {"png", "hxexport ai png --in a.md --out a.png", "截为 800px 宽长图 PNG"},
              {"clip", "hxexport ai clip --in a.md", "以公众号排版（全内联样式 HTML）写入系统剪贴板"}},
             [dp](const std::string& w, const std::vector<std::string>& rest) { return aiExport(w, rest, *dp); });
  return t;
}

json::Value exportSchema(int port) {
  static const ExportDeps none;  // the document reads the rows' texts only
  const Actions rows = exportActions(none, port);
  const ExampleMaker example = CurlExamples("http://127.0.0.1:9500", CurlForm::HeaderBodyUrl);
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hxexport";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] = "Markdown 导出器：把 MD 渲染为 HTML / PDF / 长图 PNG，或以公众号排版复制到剪贴板（PDF/长图用系统 Edge headless）";
  v["endpoints"] = EndpointsOf(rows, example, DocForm{});
  v["cli"] = CliOf(rows);
  return v;
}

void exportRoutes(http::Server& s, const ExportDeps& d, int port) { AddRoutes(s, exportActions(d, port)); }

}  // namespace hx::xport
