/*
 * Answers the export routes over HTTP with JSON. Handlers that take a body read it through
 * readBody and stop at the first failure with an error object; a success leaves through writeOK
 * with status 200. apiRender goes through the same exportTo as the command line, while apiPreview
 * returns the converted page in the answer itself. The recent list and the Edge finder are reached
 * through ExportDeps.
 */
#include "channel.h"

#include "ai.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/file.h"
#include "frame/http/api.h"
#include "frame/text.h"
#include "md.h"
#include "naming.h"

namespace hx::xport {
namespace {

void fail(http::Response& w, int status, const std::string& msg) {
  http::writeJSON(w, json::Map({{"error", msg}}), {status});
}
}  // namespace

void writeOK(http::Response& w, const json::Value& v) { http::writeJSON(w, v, {200}); }

namespace {

// The body's first JSON value, keys in any case; false after answering 400.
bool readBody(const http::Request& r, http::Response& w,
              std::initializer_list<std::pair<const char*, std::string*>> fields) {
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
  // A truncated body can still begin with a complete JSON value, so it is refused even when the
  // parse succeeded.
  if (err.empty() && r.bodyTruncated) err = "too large";
  if (!err.empty()) {
    fail(w, 400, "请求格式错误");
    return false;
  }
  return true;
}

}  // namespace

void apiOpen(const ExportDeps& d, const http::Request& r, http::Response& w) {
  std::string path;
  if (!readBody(r, w, {{"path", &path}})) return;
  path = std::string(TrimSpace(path));
  if (!mdExt(extOf(path))) return fail(w, 400, "仅支持 .md / .markdown / .txt 文件");
  std::string err;
  // The size is asked first so that an oversized file is not loaded, and checked again on the
  // bytes read because the file may have grown in between.
  int64_t size = fileSize(path, &err);
  if (!err.empty()) return fail(w, 400, "无法读取文件: " + err);
  if (size > kMaxSource) return fail(w, 400, "文件超过 10MB");
  std::string md;
  if (!ReadFileBytes(path, &md, &err)) return fail(w, 400, "无法读取文件: " + err);
  if (int64_t(md.size()) > kMaxSource) return fail(w, 400, "文件超过 10MB");
  // Pushed only after the read and both size checks, so a file refused above does not enter the
  // recent list.
  d.recent->push(path);
  size_t sep = path.find_last_of("\\/");
  std::string dir = systemFullPath(sep == std::string::npos ? "." : path.substr(0, sep == 0 ? 1 : sep));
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
  // Only a folder named in the request serves as the base for relative images; with the default
  // folder the base stays empty.
  std::string base = !dir.empty() && (isDir(dir) || isFile(dir)) ? fileURL(dir) : "";
  // wx needs no extension, and an unknown mode yields an empty one too, so the two are told apart
  // by the mode itself before the conversion starts.
  std::string ext = mode == "html" ? ".html" : mode == "pdf" ? ".pdf" : mode == "png" ? ".png" : "";
  if (ext.empty() && mode != "wx") return fail(w, 400, "未知导出模式: " + mode);
  std::string frag = MDToHTML(md, base);
  if (out.back() != '\\' && out.back() != '/') out += '\\';
  // For the folder D:/out, the file name a and the mode html this is D:/out\a.html.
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
  // Stays JSON null when load returns nothing, while an empty list becomes [].
  json::Value v = nullptr;
  if (list) {
    v = json::Value::array();
    for (const auto& e : *list) v.push_back(e);
  }
  writeOK(w, json::Map({{"recent", v}}));
}

void apiEdge(const ExportDeps& d, http::Response& w) {
  std::string path, err;
  // Not finding Edge is an ordinary answer with status 200; the text in err is not passed on.
  if (d.edge->find(&path, &err)) return writeOK(w, json::Map({{"found", true}, {"path", path}}));
  writeOK(w, json::Map({{"found", false}}));
}

}  // namespace hx::xport
