// The control channel's handlers.
#include "httpapi.h"

#include <charconv>
#include <memory>
#include <thread>

#include "actions.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::dl {

namespace {

void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

void failJSON(http::Response& w, int status, const std::string& msg) {
  reply(w, status, json::Map({{"error", msg}, {"ok", false}}));
}

// HEAD takes the same path as GET, so the handlers build the full reply for both.
bool isGet(const http::Request& r) { return r.method == "GET" || r.method == "HEAD"; }

void methodNotAllowed(http::Response& w) { http::WriteText(w, 405, "Method Not Allowed"); }

// The id segment as a decimal integer above 0; else the 400 reply.
bool pathID(http::Response& w, std::string_view seg, int64_t* id) {
  int64_t v = 0;
  // The end pointer must reach the end of the segment: "12x" parses as 12 but stops at the x and
  // is refused. A number too large for int64_t sets ec, and "0" or "-5" fails the check on v. The
  // id is written only on success.
  auto [p, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), v);
  if (seg.empty() || ec != std::errc() || p != seg.data() + seg.size() || v <= 0 || seg[0] == '+') {
    failJSON(w, 400, "任务 ID 无效");
    return false;
  }
  *id = v;
  return true;
}

json::Value views(const std::vector<TaskView>& list) {
  // Starting from an array keeps the reply a list even when there are no tasks.
  json::Value a = json::Value::array();
  for (const auto& v : list) a.push_back(viewJSON(v));
  return a;
}

// Adds a task from a JSON body of at most 1 MiB. A truncated body, bad JSON and a wrong shape all
// get the same 400 text, since the reader's own message is dropped; a refusal by the manager
// carries its own message.
void apiTaskAdd(Manager& m, const http::Request& r, http::Response& w) {
  std::string url, dir;
  http::ReadJSONOptions o;
  o.limit = 1 << 20;
  std::string err = r.bodyTruncated ? "too large"
                                    : http::readJSON(
                                          r,
                                          [&](const json::Value& v, std::string*) {
                                            if (!v.is_object() && !v.is_null()) return false;
                                            return json::Get(v, "url", url) && json::Get(v, "save_dir", dir);
                                          },
                                          o);
  if (!err.empty()) return failJSON(w, 400, "参数错误：需要 JSON {\"url\",\"save_dir\"}");
  auto res = m.Add(url, dir);
  if (auto* e = std::get_if<OpError>(&res)) return failJSON(w, 400, e->msg);
  auto& a = std::get<Manager::Added>(res);
  reply(w, 200, json::Map({{"id", a.id}, {"name", a.name}, {"ok", true}}));
}

}  // namespace

// Splits what follows the prefix at the first slash: "/api/tasks/7/pause" gives the segment "7"
// and the tail "/pause", while "/api/tasks/7" has an empty tail. The path must begin with the
// prefix, because substr throws on a shorter one. A lone trailing slash is a tail of its own and
// ends in the 404.
void taskRoutes(Manager& m, const http::Request& r, http::Response& w) {
  std::string_view rest = std::string_view(r.path).substr(std::string_view("/api/tasks/").size());
  size_t sl = rest.find('/');
  std::string_view seg = rest.substr(0, sl);
  std::string_view tail = sl == std::string_view::npos ? std::string_view{} : rest.substr(sl);
  int64_t id = 0;
  if (tail.empty()) {
    if (isGet(r)) {
      if (!pathID(w, seg, &id)) return;
      auto v = m.Get(id);
      if (!v) return failJSON(w, 404, "任务不存在");
      return reply(w, 200, json::Map({{"ok", true}, {"task", viewJSON(*v)}}));
    }
    if (r.method == "DELETE") {
      if (!pathID(w, seg, &id)) return;
      std::string rf = r.QueryParam("remove_file");
      // Only these exact spellings ask for the file to go too; "TRUE" or "yes" removes just the
      // task.
      bool withFile = rf == "true" || rf == "1";
      if (auto e = m.Remove(id, withFile)) {
        json::Value o = json::Map({{"error", e->msg}, {"file_kept", e->recycle}, {"ok", false}});
        // 409 tells the caller that the recycle step refused and the file was kept; other failures
        // are answered with 404.
        return reply(w, e->recycle ? 409 : 404, o);
      }
      json::Value o = json::Map({{"id", id}, {"ok", true}, {"remove_file", withFile}, {"removed", true}});
      if (withFile)
        o = json::Map({{"id", id}, {"moved_to", "recyclebin"}, {"ok", true}, {"remove_file", true}, {"removed", true}});
      return reply(w, 200, o);
    }
    return methodNotAllowed(w);
  }
  if (tail == "/pause" || tail == "/resume") {
    // The method is checked before the id, so a GET on "/api/tasks/x/pause" gets 405, not 400.
    if (r.method != "POST") return methodNotAllowed(w);
    if (!pathID(w, seg, &id)) return;
    bool pause = tail == "/pause";
    // A refused pause or resume is answered with 400 whatever the reason, with the manager's
    // message in the body.
    if (auto e = pause ? m.Pause(id) : m.Resume(id)) return failJSON(w, 400, e->msg);
    return reply(w, 200, json::Map({{"action", pause ? "pause" : "resume"}, {"id", id}, {"ok", true}}));
  }
  http::WriteText(w, 404, "404 page not found");
}

void tasksRoute(Manager& m, const http::Request& r, http::Response& w) {
  if (isGet(r)) return reply(w, 200, json::Map({{"ok", true}, {"tasks", views(m.List())}}));
  if (r.method == "POST") return apiTaskAdd(m, r, w);
  methodNotAllowed(w);
}

void schemaRoute(int port, const http::Request& r, http::Response& w) {
  if (!isGet(r)) return methodNotAllowed(w);
  reply(w, 200, aiSchema(port));
}

}  // namespace hx::dl
