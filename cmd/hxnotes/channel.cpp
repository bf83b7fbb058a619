#include "channel.h"

#include <optional>

#include "batch.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/multipart.h"
#include "frame/text.h"
#include "store.h"

namespace hx::notes {
namespace {

using http::Request;
using http::Response;

void reply(Response& w, int status, const json::Value& v) { http::writeJSON(w, v, {status, true, 0}); }
void fail(Response& w, int status, const std::string& msg) { reply(w, status, json::Map({{"error", msg}})); }

// The first JSON value of the body; the decoder's message otherwise.
std::optional<json::Value> body(const Request& r, std::string* err) {
  auto v = json::ParseFirst(r.body, err);
  if (v && err->empty()) return v;
  if (err->empty()) *err = "unexpected end of JSON input";
  return std::nullopt;
}

// A field of an object body; a body that is not an object, or a field of
// another kind, is a malformed request.
bool field(const json::Value& v, const char* name, std::string* out) {
  if (v.is_null()) return true;
  return v.is_object() && json::Get(v, name, *out);
}

void apiList(const std::string& dir, Response& w) {
  std::vector<NoteRow> rows;
  if (std::string e = listNotes(dir, &rows); !e.empty()) return fail(w, 500, "无法读取笔记目录: " + e);
  reply(w, 200, rowsJSON(rows));
}

void apiRead(const std::string& dir, const Request& r, Response& w) {
  std::string name(TrimSpace(r.QueryParam("name"))), content;
  if (name.empty()) return fail(w, 400, "缺少 name 参数");
  int64_t mt = 0;
  if (std::string e = readNote(dir, name, &content, &mt); !e.empty()) return fail(w, 404, e);
  json::Value v = json::Value::object();
  v["content"] = replaceInvalidUTF8(content);
  v["mtime"] = rfc3339Local(mt);
  v["name"] = name;
  reply(w, 200, v);
}

void apiSave(const std::string& dir, const Request& r, Response& w) {
  std::string err, name, content, norm;
  auto v = body(r, &err);
  if (!v || !field(*v, "name", &name) || !field(*v, "content", &content)) return fail(w, 400, "请求格式错误");
  if (std::string e = saveNote(dir, name, content, &norm); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"name", norm}, {"ok", true}}));
}

void apiRename(const std::string& dir, const Request& r, Response& w) {
  std::string err, from, to, norm;
  auto v = body(r, &err);
  if (!v || !field(*v, "from", &from) || !field(*v, "to", &to)) return fail(w, 400, "请求格式错误");
  if (std::string e = renameNote(dir, from, to, &norm); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"ok", true}, {"to", norm}}));
}

void apiDelete(const std::string& dir, const Request& r, Response& w) {
  std::string err, name;
  auto v = body(r, &err);
  if (!v || !field(*v, "name", &name)) return fail(w, 400, "请求格式错误");
  if (std::string e = deleteNote(dir, name); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"ok", true}}));
}

void apiImportFolder(const std::string& dir, const Request& r, Response& w) {
  std::string err, path;
  auto v = body(r, &err);
  if (!v || !field(*v, "path", &path)) return fail(w, 400, "请求格式错误");
  path = std::string(TrimSpace(path));
  if (path.empty()) return fail(w, 400, "请提供 path（源文件夹路径）");
  ImportResult res;
  if (std::string e = importFolder(dir, path, &res); !e.empty()) return fail(w, 400, e);
  reply(w, 200, res.toJSON());
}

// The upload is read part by part from the connection: a part is held only
// up to the per-file cap, the body as a whole is capped by the route.
void apiImportFiles(const std::string& dir, const Request& r, Response& w) {
  std::string err;
  std::string boundary = multipart::BoundaryOf(r.Header("Content-Type"), &err);
  if (boundary.empty()) return fail(w, 400, "multipart 解析失败: " + err);
  multipart::Reader rd(boundary, [&r](char* b, size_t n, std::string* e) { return r.ReadBody(b, n, e); });
  ImportResult res;
  bool any = false;
  multipart::Part p;
  std::vector<char> buf(64 << 10);
  while (rd.Next(&p, &err)) {
    if (p.name != "files" || p.fileName.empty()) continue;
    any = true;
    std::string data, rerr;
    bool over = false, bad = false;
    while (true) {
      ptrdiff_t n = rd.Read(buf.data(), buf.size(), &rerr);
      if (n < 0) { bad = true; break; }
      if (n == 0) break;
      if (int64_t(data.size()) + n > kImportFileCap) { over = true; continue; }
      if (!over) data.append(buf.data(), size_t(n));
    }
    std::string name = p.fileName;
    size_t k = name.find_last_of("\\/");
    std::string label = k == std::string::npos ? name : name.substr(k + 1);
    if (bad) return fail(w, 400, "multipart 解析失败: " + rerr);
    if (over) {
      ++res.skipped;
      res.details.push_back(label + " → 超过 32MB 上限，跳过");
      continue;
    }
    importFileBytes(dir, name, data, &res);
  }
  if (!err.empty()) return fail(w, 400, "multipart 解析失败: " + err);
  if (!any) return fail(w, 400, "未收到文件（multipart 字段名须为 files）");
  reply(w, 200, res.toJSON());
}

void apiExport(const std::string& dir, bool zipForm, Response& w) {
  std::string path;
  std::string e = zipForm ? batchExportMarkdownZip(dir, &path) : batchExportJSON(dir, &path);
  if (!e.empty()) return fail(w, 500, e);
  reply(w, 200, json::Map({{"ok", true}, {"path", path}}));
}

void apiImportBatch(const std::string& dir, const Request& r, Response& w) {
  std::string err;
  auto v = body(r, &err);
  if (!v) return fail(w, 400, "请求格式错误: " + err);
  std::string path;
  std::vector<std::string> paths;
  bool force = false;
  if (!v->is_null() && (!v->is_object() || !json::Get(*v, "path", path) || !json::Get(*v, "paths", paths) ||
                        !json::Get(*v, "force", force)))
    return fail(w, 400, "请求格式错误: json: cannot unmarshal request body");
  if (!path.empty()) paths.push_back(path);
  if (paths.empty()) return fail(w, 400, "缺少 path/paths");
  if (!batchState().tryStart()) return fail(w, 409, "已有导入任务在进行");
  BatchSummary s = batchImport(dir, paths, force);
  batchState().finish();
  reply(w, 200, s.toJSON());
}

void apiInfo(const std::string& dir, const Request& r, Response& w) {
  if (r.path.rfind("/api/", 0) == 0) return fail(w, 404, "接口不存在（v2.6.0 已移除同步能力）");
  reply(w, 200,
        json::Map({{"app", kTitle},
                   {"hint", "v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 /api/ai/schema"},
                   {"noteDir", dir},
                   {"version", kVersion}}));
}

std::string curl(const std::string& method, const std::string& path, const std::string& jsonBody) {
  std::string s = "curl.exe";
  if (method == "POST") s += " -X POST";
  if (!jsonBody.empty()) s += " -H \"Content-Type: application/json\" -d " + cmdQuoted(jsonBody);
  return s + " http://127.0.0.1:9600" + path;
}

}  // namespace

json::Value notesSchema() {
  std::vector<RouteDoc> routes = {
      {"GET", "/api/list", "列出全部笔记（平铺 .md，按修改时间倒序），含 80 字摘要", {}, curl("GET", "/api/list", "")},
      {"GET", "/api/read", "读取一篇笔记的完整内容", {{"name", "笔记文件名（含 .md，需 URL 编码）"}},
       "curl.exe \"http://127.0.0.1:9600/api/read?name=%E6%97%A5%E8%AE%B0.md\""},
      {"POST", "/api/save", "保存/新建笔记（UTF-8 落盘；自动补 .md 后缀；校验 Windows 非法字符）",
       {{"name", "笔记名"}, {"content", "Markdown 全文"}}, curl("POST", "/api/save", R"({"name":"日记.md","content":"# 第一篇"})")},
      {"POST", "/api/rename", "重命名笔记（目标已存在则报错）", {{"from", "旧笔记名"}, {"to", "新笔记名"}},
       curl("POST", "/api/rename", R"({"from":"日记.md","to":"2026日记.md"})")},
      {"POST", "/api/delete", "软删除笔记：移入回收站 notes/.trash/（重名自动加后缀），可在界面恢复", {{"name", "笔记名"}},
       curl("POST", "/api/delete", R"({"name":"日记.md"})")},
      {"POST", "/api/import/folder", "扫描目录下全部 .md/.txt/.docx/.enex 导入（同名跳过，不递归子目录）",
       {{"path", "源文件夹绝对路径"}}, curl("POST", "/api/import/folder", R"({"path":"D:/导出/笔记"})")},
      {"POST", "/api/import/files", "multipart 上传多个文件导入（字段名 files，能力同 /api/import/folder）",
       {{"files", "multipart 文件数组"}},
       "curl.exe -X POST -F \"files=@a.docx\" -F \"files=@b.enex\" http://127.0.0.1:9600/api/import/files"},
      {"POST", "/api/export/zip", "批量导出 Markdown ZIP（一篇一个 .md，含标题/创建/修改时间/标签 front matter）", {},
       curl("POST", "/api/export/zip", "")},
      {"POST", "/api/export/json", "导出 JSON 完整备份（全部字段与元数据，含回收站，可原样往返）", {},
       curl("POST", "/api/export/json", "")},
      {"POST", "/api/import/batch",
       "批量导入 md/txt/json/zip（zip 递归，拒绝路径穿越）；按标题+内容哈希去重，force=true 全部新建；逐条返回失败原因",
       {{"path", "单个文件或目录"}, {"paths", "多个文件/目录数组"}, {"force", "true=重复也全部导入"}},
       curl("POST", "/api/import/batch", R"({"path":"D:/导出"})")},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, curl("GET", "/api/ai/schema", "")},
  };
  json::Value v = json::Value::object();
  v["app"] = kTitle;
  v["exe"] = "hxnotes";
  v["port"] = 9600;
  v["version"] = kVersion;
  v["desc"] =
      "纯本地 Markdown 笔记：平铺 .md 文件即笔记，支持新建/编辑/重命名/搜索、置顶、标签、回收站（软删除/恢复/彻底删除）、"
      "单篇导出（md/txt/html）、批量导出（Markdown ZIP / JSON 完整备份）、批量导入（md/txt/json/zip/docx/enex，按标题+内容去重）、"
      "AI 经 schema 与 CLI 控制；不联网、无云同步";
  v["endpoints"] = routeDocs(routes, {false, true});
  v["cli"] = cliDocs({
      {"hxnotes ai list [--dir D:\\notes]", "列出全部笔记"},
      {"hxnotes ai read --name 日记.md [--dir D:\\notes]", "读取一篇笔记内容"},
      {"hxnotes ai write --name 日记.md --content \"# 正文\" [--file 路径] [--dir D:\\notes]",
       "写入/新建笔记（--content 与 --file 二选一，--content 优先）"},
      {"hxnotes ai search --q 关键词 [--dir D:\\notes]", "按标题+内容搜索笔记"},
      {"hxnotes ai delete --name 日记.md [--dir D:\\notes]", "软删除一篇笔记（移入回收站，可在界面恢复）"},
      {"hxnotes ai import --path D:\\导出 [--force] [--dir D:\\notes]",
       "批量导入文件或目录（md/txt/json/zip，递归 zip，去重；--force 全部新建）"},
      {"hxnotes ai export --format zip|json [--dir D:\\notes]", "批量导出 Markdown ZIP 或 JSON 完整备份"},
  });
  return v;
}

void registerRoutes(http::Server& s, const std::string& dir) {
  s.Handle("/", [dir](const Request& r, Response& w) { apiInfo(dir, r, w); });
  s.Handle("/api/list", [dir](const Request&, Response& w) { apiList(dir, w); });
  s.Handle("/api/read", [dir](const Request& r, Response& w) { apiRead(dir, r, w); });
  s.Handle("/api/save", [dir](const Request& r, Response& w) { apiSave(dir, r, w); });
  s.Handle("/api/rename", [dir](const Request& r, Response& w) { apiRename(dir, r, w); });
  s.Handle("/api/delete", [dir](const Request& r, Response& w) { apiDelete(dir, r, w); });
  s.Handle("/api/import/folder", [dir](const Request& r, Response& w) { apiImportFolder(dir, r, w); });
  http::RouteOptions up;
  up.stream = true;
  up.maxBody = kUploadCap;
  s.Handle("/api/import/files", [dir](const Request& r, Response& w) { apiImportFiles(dir, r, w); }, up);
  s.Handle("/api/export/zip", [dir](const Request&, Response& w) { apiExport(dir, true, w); });
  s.Handle("/api/export/json", [dir](const Request&, Response& w) { apiExport(dir, false, w); });
  s.Handle("/api/import/batch", [dir](const Request& r, Response& w) { apiImportBatch(dir, r, w); });
  s.Handle("/api/ai/schema", [](const Request&, Response& w) { reply(w, 200, notesSchema()); });
}

}  // namespace hx::notes
