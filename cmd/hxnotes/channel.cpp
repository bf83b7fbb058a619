/*
 * Turns HTTP requests on the control channel into calls on the note store, export and import
 * operations, and answers in JSON. Requests with a JSON body are parsed whole and their fields
 * checked before an operation runs; the file upload is instead pulled from the connection while
 * its parts are imported one after another. Operations report failure as a non-empty string, which
 * becomes an error reply with a status chosen by the handler. The batch import also claims the
 * process-wide batch state, which the window's import uses too, so the two cannot overlap.
 */
#include "channel.h"

#include <optional>

#include "batch.h"
#include "frame/http/api.h"
#include "frame/http/multipart.h"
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
  // Callers may append this text to their reply, so a failure without a message gets one here.
  if (err->empty()) *err = "unexpected end of JSON input";
  return std::nullopt;
}

// A field of an object body; a body that is not an object, or a field of
// another kind, is a malformed request.
bool field(const json::Value& v, const char* name, std::string* out) {
  // A body of literal null counts as having no fields: out keeps its empty string and the store
  // operation decides what an empty name means.
  if (v.is_null()) return true;
  return v.is_object() && json::Get(v, name, *out);
}

}  // namespace

void apiList(const std::string& dir, const Request&, Response& w) {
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
  // JSON text must be valid UTF-8, so the content returned can differ from the bytes on disk when
  // the note holds invalid sequences.
  v["content"] = replaceInvalidUTF8(content);
  v["mtime"] = rfc3339Local(mt);
  v["name"] = name;
  reply(w, 200, v);
}

void apiSave(const std::string& dir, const Request& r, Response& w) {
  std::string err, name, content, norm;
  auto v = body(r, &err);
  if (!v || !field(*v, "name", &name) || !field(*v, "content", &content)) return fail(w, 400, "请求格式错误");
  // norm receives the name the store settled on, and the reply carries it in place of the name
  // sent.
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
  // The reader pulls body bytes through r, captured by reference, so it must not outlive this
  // request.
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
      if (n < 0) {
        bad = true;
        break;
      }
      if (n == 0) break;
      // Exactly 32 MiB is accepted; one byte more marks the part as over. Reading goes on to the
      // part's end, discarding data, so the following parts can still be reached.
      if (int64_t(data.size()) + n > kImportFileCap) {
        over = true;
        continue;
      }
      // Once a part is over, a later short chunk could pass the size test again; this guard keeps
      // it out.
      if (!over) data.append(buf.data(), size_t(n));
    }
    std::string name = p.fileName;
    size_t k = name.find_last_of("\\/");
    std::string label = k == std::string::npos ? name : name.substr(k + 1);
    // Nothing here undoes the parts imported before a broken one, and the error reply leaves out
    // their results.
    if (bad) return fail(w, 400, "multipart 解析失败: " + rerr);
    if (over) {
      ++res.skipped;
      res.details.push_back(label + " → 超过 32MB 上限，跳过");
      continue;
    }
    importFileBytes(dir, name, data, &res);
  }
  // Next returns false both at the end of the body and on a failure; only err tells them apart.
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
  // The single path goes last: path "a" with paths ["b"] gives "b", "a".
  if (!path.empty()) paths.push_back(path);
  if (paths.empty()) return fail(w, 400, "缺少 path/paths");
  // Claimed only after the request has been checked, so a rejected request never holds the state.
  // Any return added between here and finish() must release it, or later imports keep getting 409.
  if (!batchState().tryStart()) return fail(w, 409, "已有导入任务在进行");
  BatchSummary s = batchImport(dir, paths, force);
  batchState().finish();
  reply(w, 200, s.toJSON());
}

void apiInfo(const std::string& dir, const Request& r, Response& w) {
  // rfind limited to position 0 is a prefix test: "/api/x" gets 404, while "/" gets the
  // information page.
  if (r.path.rfind("/api/", 0) == 0) return fail(w, 404, "接口不存在（v2.6.0 已移除同步能力）");
  reply(w, 200,
        json::Map({{"app", kTitle},
                   {"hint", "v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 /api/ai/schema"},
                   {"noteDir", dir},
                   {"version", kVersion}}));
}

void writeReply(Response& w, const json::Value& v) { reply(w, 200, v); }

}  // namespace hx::notes
