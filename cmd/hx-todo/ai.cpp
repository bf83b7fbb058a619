// The `ai` machine commands: each action but schema is one request to the
// running program's control channel; its reply is printed as it came.
#include <algorithm>

#include "actions.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/text.h"

namespace hx::todo {

namespace {

constexpr AiForm kForm{.writeLine = true, .indent = 2, .escapeHTML = true};
constexpr int kTimeoutMs = 3000;

std::string trimmed(const AiFlags& f, std::string_view name) { return std::string(TrimSpace(AiFlag(f, name))); }

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
AiRequest refuse(std::string msg) {
  AiRequest r;
  r.err = std::move(msg);
  return r;
}

// A null body, the default, is what sendAi takes as "send no body at all", so list, delete and
// toggle requests carry none.
AiRequest req(std::string method, std::string path, json::Value body = nullptr) {
  AiRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = std::move(body);
  return r;
}

// True with *id set from --id; otherwise *fail holds a refusal naming the action, which the caller
// returns at once, so no path is built from a bad id.
bool idOf(const AiFlags& f, const char* action, int64_t* id, AiRequest* fail) {
  if (std::string e = parseID(AiFlag(f, "id"), id); !e.empty()) {
    *fail = refuse(std::string(action) + " 需要 --id 数字编号: " + e);
    return false;
  }
  return true;
}

}  // namespace

// The request made, or the refusal, sent to the channel and its reply
// printed.
int sendAi(const AiRequest& r, const std::vector<std::string>& rest, const AiIO& io) {
  auto fail = [&](std::string_view msg) {
    io.writeLine(AiFailDocument(msg, kForm));
    return 1;
  };
  if (!r.err.empty()) return fail(r.err);
  AiFlags f = aiFlags(rest);
  // A number that is no port is a mistake worth saying, not a reason to
  // talk to the default port instead.
  if (std::string p = trimmed(f, "port"); AllDigits(p) && (p.size() > 5 || std::stoi(p) > 65535))
    return fail("--port 超出范围（1-65535），收到: " + Quote(p));
  // By here a numeric --port has at most five digits and is no more than 65535: 123456 was refused
  // by its length, before std::stoi could overflow on a still longer one, and 65536 by its value.
  int port = aiPortOf(f, io.portEnv, kDefaultPort);
  if (r.schema) {
    io.writeLine(AiOutDocument(aiSchema(port), kForm));
    return 0;
  }
  std::string body;
  if (!r.body.is_null()) body = json::Write(r.body);
  auto res = io.http(port, r.method, r.path, r.body.is_null() ? nullptr : &body);
  if (!res.ok) return fail(Format("无法连接禾岫宠物待办服务（127.0.0.1:%d），请先启动 hx-todo", port));
  if (res.status >= 200 && res.status <= 299) {
    // A 2xx reply loses only the line ends at its tail; any other status goes through fail, with
    // the trimmed body as the message, or the status number when the body is blank.
    std::string out = res.body;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    io.writeLine(out);
    return 0;
  }
  std::string t(TrimSpace(res.body));
  return fail(t.empty() ? Format("请求失败（HTTP %d）", res.status) : t);
}

AiRequest aiAdd(const AiFlags& f) {
  std::string title = trimmed(f, "title");
  if (title.empty()) return refuse("add 需要 --title 标题");
  json::Value b = json::Value::object();
  b["title"] = title;
  // The note is sent as typed, even when empty; the optional fields below are left out of the body
  // when blank.
  b["note"] = AiFlag(f, "note");
  if (std::string p = trimmed(f, "priority"); !p.empty()) b["priority"] = p;
  if (std::string d = trimmed(f, "due"); !d.empty()) b["due"] = d;
  if (AiFlag(f, "today") == "true") b["today"] = true;
  // Splits at each comma without trimming the pieces: "a,b" gives "a" (start 0, comma 1) and then
  // "b" (start 2, no comma, so the loop ends); "a,,b" gives an empty tag in the middle.
  if (std::string t = trimmed(f, "tags"); !t.empty()) {
    json::Value tags = json::Value::array();
    size_t start = 0;
    for (;;) {
      size_t comma = t.find(',', start);
      tags.push_back(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    b["tags"] = tags;
  }
  return req("POST", "/api/todos", json::SortedKeys(b));
}

AiRequest aiList(const AiFlags& f) {
  std::vector<std::string> pairs;
  for (const char* name : {"view", "q"})
    if (std::string v = AiFlag(f, name); !TrimSpace(v).empty())
      pairs.push_back(std::string(name) + "=" + PercentEncode(v));
  std::string q;
  // view=done and q=milk give ?view=done&q=milk; with neither flag q stays empty and the path has
  // no query.
  for (const std::string& p : pairs) q += (q.empty() ? "?" : "&") + p;
  return req("GET", "/api/todos" + q);
}

AiRequest aiDone(const AiFlags& f) {
  AiRequest fail;
  int64_t id = 0;
  if (!idOf(f, "done", &id, &fail)) return fail;
  return req("POST", "/api/toggle/" + std::to_string(id));
}

AiRequest aiUndone(const AiFlags& f) {
  AiRequest fail;
  int64_t id = 0;
  if (!idOf(f, "undone", &id, &fail)) return fail;
  return req("PUT", "/api/todos/" + std::to_string(id), json::Map({{"done", false}}));
}

AiRequest aiEdit(const AiFlags& f) {
  AiRequest fail;
  int64_t id = 0;
  if (!idOf(f, "edit", &id, &fail)) return fail;
  json::Value b = json::Value::object();
  // Presence counts here, not content: --note with an empty value is sent as an empty note, while
  // a flag not given stays out of the body.
  for (const char* name : {"title", "note", "priority"})
    if (f.count(name)) b[name] = AiFlag(f, name);
  if (f.count("due")) b["due"] = EqualFoldASCII(AiFlag(f, "due"), "clear") ? "" : AiFlag(f, "due");
  if (b.empty()) return refuse("edit 需要至少一个修改字段: --title / --priority / --due / --note");
  return req("PUT", "/api/todos/" + std::to_string(id), json::SortedKeys(b));
}

AiRequest aiDel(const AiFlags& f) {
  AiRequest fail;
  int64_t id = 0;
  if (!idOf(f, "del", &id, &fail)) return fail;
  return req("DELETE", "/api/todos/" + std::to_string(id));
}

AiRequest aiFeed(const AiFlags& f) {
  std::string food = trimmed(f, "food");
  return req("POST", "/api/pet/feed", json::Map({{"food", food.empty() ? "fish" : food}}));
}

// Hands dispatchAi a callback that keeps the request instead of sending it, so words can be turned
// into a request without a running program.
AiRequest aiRequestFor(const std::vector<std::string>& words) {
  AiRequest out;
  dispatchAi(words, [&out](AiRequest r, const std::vector<std::string>&) {
    out = std::move(r);
    return 0;
  });
  return out;
}

AiIO liveAiIO() {
  AiIO io;
  io.http = [](int port, const std::string& method, const std::string& path, const std::string* body) {
    // Checked before the cast below, which would wrap a larger number: 70000 would become 4464.
    if (port < 1 || port > 65535) return http::ClientResult{};
    return http::Fetch("127.0.0.1", uint16_t(port), method, path, body, body ? "application/json" : "", kTimeoutMs);
  };
  io.writeLine = [](const std::string& s) { aiWriteLine(s); };
  io.portEnv = envOr("HX_TODO_PORT", "");
  return io;
}

}  // namespace hx::todo
