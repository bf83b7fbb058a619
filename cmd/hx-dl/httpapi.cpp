// The control channel's routes and the capability document.
#include "httpapi.h"

#include <charconv>
#include <memory>
#include <thread>

#include "frame/ai.h"
#include "frame/actions.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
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

bool isGet(const http::Request& r) { return r.method == "GET" || r.method == "HEAD"; }

void methodNotAllowed(http::Response& w) { http::WriteText(w, 405, "Method Not Allowed"); }

// The id segment as a decimal integer above 0; else the 400 reply.
bool pathID(http::Response& w, std::string_view seg, int64_t* id) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), v);
  if (seg.empty() || ec != std::errc() || p != seg.data() + seg.size() || v <= 0 || seg[0] == '+') {
    failJSON(w, 400, "任务 ID 无效");
    return false;
  }
  *id = v;
  return true;
}

json::Value views(const std::vector<TaskView>& list) {
  json::Value a = json::Value::array();
  for (const auto& v : list) a.push_back(viewJSON(v));
  return a;
}

void apiTaskAdd(Manager& m, const http::Request& r, http::Response& w) {
  std::string url, dir;
  http::ReadJSONOptions o;
  o.limit = 1 << 20;
  std::string err = r.bodyTruncated ? "too large" : http::readJSON(r, [&](const json::Value& v, std::string*) {
    if (!v.is_object() && !v.is_null()) return false;
    return json::Get(v, "url", url) && json::Get(v, "save_dir", dir);
  }, o);
  if (!err.empty()) return failJSON(w, 400, "参数错误：需要 JSON {\"url\",\"save_dir\"}");
  auto res = m.Add(url, dir);
  if (auto* e = std::get_if<OpError>(&res)) return failJSON(w, 400, e->msg);
  auto& a = std::get<Manager::Added>(res);
  reply(w, 200, json::Map({{"id", a.id}, {"name", a.name}, {"ok", true}}));
}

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
      bool withFile = rf == "true" || rf == "1";
      if (auto e = m.Remove(id, withFile)) {
        json::Value o = json::Map({{"error", e->msg}, {"file_kept", e->recycle}, {"ok", false}});
        return reply(w, e->recycle ? 409 : 404, o);
      }
      json::Value o = json::Map({{"id", id}, {"ok", true}, {"remove_file", withFile}, {"removed", true}});
      if (withFile) o = json::Map({{"id", id}, {"moved_to", "recyclebin"}, {"ok", true}, {"remove_file", true},
                                   {"removed", true}});
      return reply(w, 200, o);
    }
    return methodNotAllowed(w);
  }
  if (tail == "/pause" || tail == "/resume") {
    if (r.method != "POST") return methodNotAllowed(w);
    if (!pathID(w, seg, &id)) return;
    bool pause = tail == "/pause";
    if (auto e = pause ? m.Pause(id) : m.Resume(id)) return failJSON(w, 400, e->msg);
    return reply(w, 200, json::Map({{"action", pause ? "pause" : "resume"}, {"id", id}, {"ok", true}}));
  }
  http::WriteText(w, 404, "404 page not found");
}

}  // namespace

Actions dlActions(Manager* m, int port) {
  const std::string base = Format("http://127.0.0.1:%d", port);
  const std::string q = "\"";
  Actions t;
  Action a;

  a = {};
  a.path = "/api/tasks", a.desc = "任务列表（含进度/速度/状态/错误）", a.example = "curl.exe " + q + base + "/api/tasks" + q;
  // One route answers the list and the add.
  a.route = [m](const http::Request& r, http::Response& w) {
    if (isGet(r)) return reply(w, 200, json::Map({{"ok", true}, {"tasks", views(m->List())}}));
    if (r.method == "POST") return apiTaskAdd(*m, r, w);
    methodNotAllowed(w);
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/tasks", a.desc = "添加下载任务（添加即入队自动下载）";
  a.params = {{"url", "http/https 直链（必填）"}, {"save_dir", "保存目录（留空=用户下载目录）"}};
  a.example = "curl.exe -X POST -H \"Content-Type: application/json\" -d " +
              cmdQuoted(R"({"url":"https://dl.example.com/file.zip","save_dir":"D:\\\\dl"})") + " " + base + "/api/tasks";
  t.push_back(a);

  a = {};
  a.path = "/api/tasks/", a.undocumented = true;
  a.route = [m](const http::Request& r, http::Response& w) { taskRoutes(*m, r, w); };
  t.push_back(a);

  struct Doc {
    const char *method, *path, *desc;
    DocParams params;
    std::string example;
  };
  const Doc docs[] = {
      {"GET", "/api/tasks/{id}", "任务详情", {{"id", "任务 ID"}}, "curl.exe " + q + base + "/api/tasks/1" + q},
      {"POST", "/api/tasks/{id}/pause", "暂停下载（.part 保留）", {{"id", "任务 ID"}},
       "curl.exe -X POST " + base + "/api/tasks/1/pause"},
      {"POST", "/api/tasks/{id}/resume", "继续下载/失败重试（从 .part 续传）", {{"id", "任务 ID"}},
       "curl.exe -X POST " + base + "/api/tasks/1/resume"},
      {"DELETE", "/api/tasks/{id}", "删除任务", {{"remove_file", "true=同时删除文件与 .part（默认 false 仅移出列表）"}},
       "curl.exe -X DELETE " + q + base + "/api/tasks/1?remove_file=true" + q},
  };
  for (const Doc& doc : docs) {
    a = {};
    a.method = doc.method, a.path = doc.path, a.desc = doc.desc, a.params = doc.params, a.example = doc.example;
    t.push_back(a);
  }

  a = SchemaRow(kSchemaDescShort);
  a.example = "curl.exe " + base + "/api/ai/schema";
  a.route = [port](const http::Request& r, http::Response& w) {
    if (!isGet(r)) return methodNotAllowed(w);
    reply(w, 200, aiSchema(port));
  };
  t.push_back(a);

  // The machine commands, in their own order; they talk to the running
  // program's channel.
  AddAiWords(t, {
      {"add", "ai add --url <链接> [--out 目录]", "添加下载任务（--out 留空=用户下载目录）"},
      {"list", "ai list", "列出任务（含 id/进度/状态）"},
      {"pause", "ai pause --id N", "暂停任务"},
      {"resume", "ai resume --id N", "继续/重试任务"},
      {"remove", "ai remove --id N [--keep-file]", "删除任务（默认连文件与 .part 一起删除；--keep-file 保留文件）"},
      {"wait", "ai wait --id N", "阻塞等待任务结束并输出最终结果（供脚本调用；失败/暂停 exit 1）"},
      {"schema", "ai schema", "输出能力清单（无需主程序运行）"},
  }, aiCommand);
  return t;
}

json::Value aiSchema(int port) {
  const Actions rows = dlActions(nullptr, port);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  return json::Map({{"app", kAppName},
                    {"cli", CliOf(rows)},
                    {"desc", "多任务 HTTP(S) 下载工具：Range 断点续传（.part 临时文件）、队列并发（默认 3）、暂停/继续/删除、原生 Win32 "
                             "窗口 + 托盘常驻"},
                    {"endpoints", EndpointsOf(rows, nullptr, form)},
                    {"exe", "hx-dl"},
                    {"port", port},
                    {"version", kVersion}});
}

void registerRoutes(http::Server& s, Manager& m, int port) { AddRoutes(s, dlActions(&m, port)); }

}  // namespace hx::dl
