// The `ai` machine commands: every action but schema is one request (wait: a
// series) to the running instance's control channel.
#include <chrono>
#include <thread>

#include "frame/actions.h"
#include "frame/ai.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/text.h"
#include "actions.h"
#include "httpapi.h"

namespace hx::dl {

namespace {

// Runs one machine command from its flags to its exit code. aiCommand parses the words and picks a
// handler, which sends its request through aiReq and prints a JSON result with aiOut. aiReq folds
// connection failures, error fields and HTTP statuses into one text, so a handler has to test only
// whether that text is empty. The schema is built locally and needs no request.
struct Reply {
  json::Value v;
};

// One request; "" or the error text.
std::string aiReq(int port, const std::string& method, const std::string& target, const std::string& body,
                  json::Value* out, int timeoutMs = 10000) {
  // The joined address serves only the failure message; Fetch gets host, port and target
  // separately.
  std::string url = Format("http://127.0.0.1:%d%s", port, target);
  auto r = http::Fetch("127.0.0.1", uint16_t(port), method, target, body.empty() ? nullptr : &body,
                       body.empty() ? "" : "application/json", timeoutMs);
  if (!r.ok) return Format("连接 %s 失败：禾岫下载器未运行？(%s)", url, r.error);
  // At most 4 << 20 = 4,194,304 bytes of the reply are parsed.
  std::string bytes = r.body.substr(0, 4 << 20);
  auto v = json::ParseFirst(bytes);
  if (v && v->is_object()) {
    std::string err;
    (void)json::Get(*v, "error", err);  // an error of the wrong kind is no error text
    // Tested before the status, so an error field makes even a 200 reply a failure, and a 404
    // reports its own text rather than "HTTP 404".
    if (!err.empty()) return err;
  }
  // A body that is not JSON counts as a failure here only if the caller asked for the value.
  if (r.status < 400) {
    if (out) {
      std::string perr;
      if (!v) {
        (void)json::ParseFirst(bytes, &perr);  // parsed again only for its reason
        return "响应解析失败: " + perr;
      }
      *out = *v;
    }
    return "";
  }
  return Format("HTTP %d", r.status);
}

// A missing key and a value of another kind both give "", so callers can compare the result
// without checking first.
std::string str(const json::Value& v, const char* k) {
  auto it = v.find(k);
  return it != v.end() && it->is_string() ? it->get<std::string>() : "";
}

// A missing key gives a default-built value, so the printed result keeps the same keys whatever
// the reply lacks.
json::Value field(const json::Value& v, const char* k) {
  auto it = v.find(k);
  return it != v.end() ? *it : json::Value();
}

// The flags each action takes; those an action does not take stay null.
struct aiFlags {
  int64_t* port = nullptr;
  std::string *url = nullptr, *out = nullptr;
  int64_t* id = nullptr;
  bool* keep = nullptr;
};

aiFlags defineFlags(FlagSet& fs, const std::string& action) {
  aiFlags f;
  // Defined for every action, which lets aiCommand read the port without a null check.
  f.port = fs.Int("port", envPort(ids::hxDl), "HTTP 控制端口（默认 9760，可用环境变量 HX_DL_PORT）");
  if (action == "add") {
    f.url = fs.String("url", "", "下载链接（http/https）");
    f.out = fs.String("out", "", "保存目录（可选，默认用户下载目录）");
  }
  // aiCommand dereferences the ID for exactly these actions, so a new one that takes an ID must be
  // added here too.
  if (action == "pause" || action == "resume" || action == "remove" || action == "wait")
    f.id = fs.Int("id", 0, "任务 ID（ai list 查看）");
  if (action == "remove") f.keep = fs.Bool("keep-file", false, "保留文件与 .part（默认删除）");
  return f;
}

int aiAdd(int p, const std::string& url, const std::string& out) {
  // Trimming only detects a blank link; the link itself is sent as it was typed.
  if (TrimSpace(url).empty()) return aiFail("缺少 --url 下载链接");
  std::string body = "{\"url\":" + Quote(url) + ",\"save_dir\":" + Quote(out) + "}";
  json::Value r;
  if (auto e = aiReq(p, "POST", "/api/tasks", body, &r); !e.empty()) return aiFail("%s", e);
  aiOut(json::Map({{"id", field(r, "id")}, {"name", field(r, "name")}, {"ok", true}}));
  return 0;
}

int aiList(int p) {
  json::Value r;
  if (auto e = aiReq(p, "GET", "/api/tasks", "", &r); !e.empty()) return aiFail("%s", e);
  json::Value tasks = json::Value::array();
  for (const auto& t : field(r, "tasks")) {
    tasks.push_back(json::Map({{"created_at", field(t, "created_at")},
                               {"done", field(t, "done")},
                               {"error", str(t, "error")},
                               {"id", field(t, "id")},
                               {"name", field(t, "name")},
                               {"progress", field(t, "progress")},
                               {"save_path", field(t, "save_path")},
                               {"speed", field(t, "speed")},
                               {"status", field(t, "status")},
                               {"total", field(t, "total")}}));
  }
  aiOut(json::Map({{"count", tasks.size()}, {"ok", true}, {"port", p}, {"tasks", tasks}}));
  return 0;
}

int aiPauseResume(int p, const std::string& action, int64_t id) {
  json::Value r;
  // The action word becomes part of the path, as in /api/tasks/3/pause, so it must match the
  // channel's own word.
  if (auto e = aiReq(p, "POST", Format("/api/tasks/%d/%s", id, action), "", &r); !e.empty()) return aiFail("%s", e);
  aiOut(json::Map({{"action", action}, {"id", id}, {"ok", true}}));
  return 0;
}

int aiRemove(int p, int64_t id, bool keep) {
  json::Value r;
  // The flag is inverted: without --keep-file, keep is false and remove_file=true is sent. The
  // route's documented default is the opposite, so the value is always spelled out.
  std::string target = Format("/api/tasks/%d?remove_file=%s", id, keep ? "false" : "true");
  if (auto e = aiReq(p, "DELETE", target, "", &r); !e.empty()) return aiFail("%s", e);
  aiOut(json::Map({{"id", id}, {"keep_file", keep}, {"ok", true}, {"removed", true}}));
  return 0;
}

// Asks again until the task ends, fails or is paused.
int aiWait(int p, int64_t id) {
  json::Value r;
  // There is no overall time limit. A status other than the three below, even a missing one, leads
  // to another round, and a single failed request ends the wait.
  for (;;) {
    if (auto e = aiReq(p, "GET", Format("/api/tasks/%d", id), "", &r, 60000); !e.empty()) return aiFail("%s", e);
    json::Value t = field(r, "task");
    std::string st = str(t, "status");
    if (st == kDone) {
      aiOut(json::Map({{"done", field(t, "done")},
                       {"id", id},
                       {"ok", true},
                       {"save_path", field(t, "save_path")},
                       {"status", st},
                       {"total", field(t, "total")}}));
      return 0;
    }
    // The request itself succeeded here, so the result is printed with ok false and the exit code
    // 1 tells a script that the download did not.
    if (st == kFailed) {
      aiOut(json::Map({{"error", str(t, "error")}, {"id", id}, {"ok", false}, {"status", st}}));
      return 1;
    }
    // A paused task may never move on by itself, so waiting further could block the script for
    // good.
    if (st == kPaused) {
      aiOut(json::Map({{"error", "任务处于暂停状态"}, {"id", id}, {"ok", false}, {"status", st}}));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace

int aiCommand(const std::string& action, const std::vector<std::string>& rest) {
  FlagSet fs("hx-dl ai " + action);
  aiFlags f = defineFlags(fs, action);
  auto pr = fs.Parse(rest);
  if (!pr.ok()) {
    PrintStderr(pr.output);
    std::string first = pr.output.substr(0, pr.output.find('\n'));
    // For a help request the first output line is not an error reason, so a fixed text takes its
    // place.
    if (pr.kind == FlagSet::Result::Help) first = "flag: help requested";
    return aiFail("参数错误: %s", first);
  }
  int p = int(*f.port);
  if (action == "schema") {
    aiOut(aiSchema(p));
    return 0;
  }
  if (action == "add") return aiAdd(p, *f.url, *f.out);
  if (action == "list") return aiList(p);
  // Must stay below the add and list branches, for which the ID pointer is null. A missing --id
  // leaves the default 0 and is refused here, before any request is sent.
  if (*f.id < 1) return aiFail("缺少 --id 任务 ID");
  if (action == "pause" || action == "resume") return aiPauseResume(p, action, *f.id);
  if (action == "remove") return aiRemove(p, *f.id, *f.keep);
  // Reached by elimination, so wait has no test of its own; a new action needs its branch above
  // this line.
  return aiWait(p, *f.id);
}

}  // namespace hx::dl
