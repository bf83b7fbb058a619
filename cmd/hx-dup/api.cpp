// hx-dup's control channel and capability document.
#include "api.h"

#include <cmath>
#include <memory>
#include <thread>

#include "files.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::dup {
namespace {

// The one way out for the handlers' replies, so success and failure share the same form. With HTML
// escaping off, characters such as & in a path appear as they are.
void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  o.escapeHTML = false;
  o.indent = 2;
  http::writeJSON(w, v, o);
}

// Returns void so that a handler can write `return fail(...)` and stop in one step.
void fail(http::Response& w, int status, const std::string& msg) {
  reply(w, status, json::Map({{"error", msg}, {"ok", false}}));
}

// The body as a JSON object (null reads as an empty one); false with the
// 400 reply written.
bool readBody(http::Response& w, const http::Request& r, json::Value* body) {
  *body = json::Value::object();
  // The callback takes whatever value was parsed and does not check its kind. If it is not run,
  // the empty object set above stays.
  std::string err = http::readJSON(r, [&](const json::Value& v, std::string*) {
    *body = v;
    return true;
  });
  if (!err.empty()) {
    fail(w, 400, "请求体不是合法 JSON: " + err);
    return false;
  }
  return true;
}

// A missing member and one of another type both read as empty text, so a numeric dir gets the same
// "missing" reply as none.
std::string bodyText(const json::Value& b, std::string_view key) {
  const json::Value* v = json::Member(b, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// An empty list becomes null, not []; clients of the cleanup reply must accept both null and an
// array.
json::Value textsOrNull(const std::vector<std::string>& v) {
  if (v.empty()) return json::Value();
  json::Value a = json::Value::array();
  for (const std::string& s : v) a.push_back(s);
  return a;
}

json::Value deleteList(const plan& p) {
  json::Value a = json::Value::array();
  for (const dupFile& f : p.Delete)
    a.push_back(json::Map({{"mod_time", f.ModTime}, {"path", f.Path}, {"size", f.Size}}));
  return a;
}

}  // namespace

// failed starts as null and turns into an array at the first push_back, so a run without failures
// gives null. ok is true even when some files could not be removed; the caller has to look at
// failed.
json::Value cleanJSON(const cleanResult& r) {
  json::Value failed;
  for (const cleanFailure& f : r.Failed) failed.push_back(json::Map({{"error", f.Err}, {"path", f.Path}}));
  return json::Map({{"deleted", textsOrNull(r.Deleted)},
                    {"failed", failed},
                    {"group_id", r.GroupID},
                    {"kept", r.Kept},
                    {"mode", r.Mode},
                    {"ok", true}});
}

json::Value previewJSON(int64_t id, const plan& p) {
  return json::Map({{"delete", deleteList(p)}, {"group_id", id}, {"kept", p.Kept}, {"ok", true}});
}

// *out is written only on success. apiScan() relies on this to keep its default, while the
// group_id readers turn false into a 400.
bool bodyInt(const json::Value& body, std::string_view key, int64_t* out) {
  const json::Value* v = json::Member(body, key);
  if (!v) return false;
  if (v->is_number_integer()) {
    *out = v->is_number_unsigned() ? int64_t(v->get<uint64_t>()) : v->get<int64_t>();
    return true;
  }
  if (v->is_number_float()) {
    double d = std::trunc(v->get<double>());
    // The bound lies just under 2^63 (about 9.223e18), so the cast to int64_t stays in range. A
    // value of -2.7 has become -2 by now.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return false;
    *out = int64_t(d);
    return true;
  }
  // Text must be a whole decimal: the number 12.5 reads as 12, but the string "12.5" is refused.
  if (v->is_string()) return parseDecimal(TrimSpace(v->get<std::string>()), out);
  return false;
}

bool aiGroupID(std::string_view text, int64_t* id) {
  int64_t v = 0;
  if (!parseDecimal(TrimSpace(text), &v) || v < 1) return false;
  *id = v;
  return true;
}

Error checkScanDir(const std::string& dir) {
  if (!isDir(dir)) return "扫描目录不存在或不是目录: " + dir;
  return {};
}

// The order matters: the folder check and the search come first, so a failure leaves the store's
// earlier scan in place. beforeKeep then runs before setScan(); aiScan() uses it to wait for its
// loading thread, which could otherwise put the old scan over the new one.
Error runScan(Store& st, const ScanArgs& a, scanResult* out, const std::function<void()>& beforeKeep) {
  if (Error e = checkScanDir(a.dir)) return e;
  scanResult res;
  if (Error e = findDuplicates(a.dir, a.recursive, a.minSize, a.ext, true, nullptr, &res))
    return "扫描失败: " + e.text();
  if (beforeKeep) beforeKeep();
  // res is moved away here, so the caller's result is read back from the store, as setScan() left
  // it.
  st.setScan(std::move(res));
  *out = *st.getScan();
  return {};
}

void apiScan(Store& st, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "请使用 POST 方法");
  json::Value b;
  if (!readBody(w, r, &b)) return;
  std::string dir(TrimSpace(bodyText(b, "dir")));
  if (dir.empty()) return fail(w, 400, "缺少 dir 参数（扫描根目录绝对路径）");
  ScanArgs a;
  a.dir = dir;
  // The result is ignored on purpose: a missing or unreadable min_size leaves the default of
  // 1048576.
  bodyInt(b, "min_size", &a.minSize);
  // Only a JSON boolean counts; the string "false" leaves the search recursive.
  if (const json::Value* v = json::Member(b, "recursive"); v && v->is_boolean()) a.recursive = v->get<bool>();
  if (const json::Value* v = json::Member(b, "ext"); v && v->is_array())
    for (const json::Value& e : *v)
      if (e.is_string() && !TrimSpace(e.get<std::string>()).empty()) a.ext.push_back(e.get<std::string>());
  scanResult res;
  if (Error e = runScan(st, a, &res)) return fail(w, 400, e.text());
  reply(w, 200,
        json::Map({{"dir", res.Dir},
                   {"files", res.Files},
                   {"groups", int64_t(res.Groups.size())},
                   {"ok", true},
                   {"scanned_at", res.ScannedAt},
                   {"wasted_bytes", res.Wasted}}));
}

void apiGroups(Store& st, const http::Request&, http::Response& w) {
  auto s = st.getScan();
  if (!s) return fail(w, 400, "尚无扫描结果，请先调用 POST /api/scan 或在界面中扫描");
  reply(w, 200, groupsReply(*s));
}

// Works out the deletion list with planDeletion() and replies with it; no file is touched and the
// stored group is not changed.
void apiPreview(Store& st, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "请使用 POST 方法");
  json::Value b;
  if (!readBody(w, r, &b)) return;
  int64_t id = 0;
  if (!bodyInt(b, "group_id", &id)) return fail(w, 400, "缺少 group_id 参数（整数组号）");
  auto g = st.findGroup(id);
  if (!g) return fail(w, 400, Format("组 %d 不存在，请先扫描或查看 GET /api/groups", id));
  plan p;
  if (std::string e = planDeletion(*g, bodyText(b, "keep_path"), &p); !e.empty()) return fail(w, 400, e);
  reply(w, 200, previewJSON(id, p));
}

void apiCleanup(Store& st, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "请使用 POST 方法");
  json::Value b;
  if (!readBody(w, r, &b)) return;
  int64_t id = 0;
  if (!bodyInt(b, "group_id", &id)) return fail(w, 400, "缺少 group_id 参数（整数组号）");
  cleanResult res;
  if (std::string e = execClean(st, id, bodyText(b, "keep_path"), bodyText(b, "mode"), &res); !e.empty())
    return fail(w, 400, e);
  reply(w, 200, cleanJSON(res));
}

// Gives the table in actions.cpp access to reply(), which is private to this source.
void replySchema(http::Response& w, const json::Value& doc) { reply(w, 200, doc); }

}  // namespace hx::dup
