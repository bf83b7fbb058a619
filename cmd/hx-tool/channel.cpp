// The control channel: reply writers, the body reader and the routes.
#include "channel.h"

#include "actions.h"
#include "convert.h"
#include "engine.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::tool {

// The separator goes in once out holds something, so none leads or trails. The machine command and
// the route both put this list in their message for a missing type.
std::string convCodesJoined(std::string_view sep) {
  std::string out;
  for (const std::string& c : convTypeAll()) {
    if (!out.empty()) out += sep;
    out += c;
  }
  return out;
}

// Starting from an explicit array makes an empty vector come out as [] and not as null.
json::Value stringList(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// A command line that a person can paste into cmd.exe: the JSON body goes in
// double quotes with every inner double quote escaped by a backslash.
std::string curlExample(int port, std::string_view method, std::string_view path, std::string_view body) {
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // A GET line drops the body argument without a word; any other method is written as a POST.
  if (method == "GET") return "curl.exe " + base + std::string(path);
  return "curl.exe -X POST -d " + cmdQuoted(body) + " " + base + std::string(path);
}

// Shared by apiTime and aiTime, so both faces answer with the same keys. The action is copied into
// a string because the view may not outlast the reply.
json::Value timeReply(std::string_view action, const TimeResult& t) {
  return json::Map({{"action", std::string(action)}, {"ok", true}, {"time", t.time}, {"ts", t.sec}, {"tsms", t.ms}});
}

// ---- routes ----

void apiConvert(const http::Request& r, http::Response& w) {
  // type and input must stay alive and unchanged until convertRun returns: code is a view into
  // type, and the lines are views into the strings held by input.
  std::string type;
  json::Value input;  // null while absent
  // When readReq returns false it has already written the 405 or 400 reply, so the handler just
  // leaves; writing again would answer twice. The other POST routes here follow the same pattern.
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        // input is taken as a raw value because it may be a string or an array of strings;
        // convInputLines decides and words the error for anything else.
        if (const json::Value* in = json::Member(v, "input")) input = *in;
        return json::Get(v, "type", type);
      }))
    return;
  std::string_view code = TrimSpace(type);
  if (code.empty()) return writeErr(w, 400, "缺少 type（可用：" + convCodesJoined(" | ") + "）");
  auto lines = convInputLines(&input);
  if (!lines.ok()) return writeErr(w, 400, lines.error().text());
  auto res = convertRun(code, *lines);
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  // Lines that failed do not make the call an error: the reply goes through writeJSON, with ok
  // false and the count of failures inside it.
  tool::writeJSON(w, convJSON(std::move(res).value()));
}

void apiJSON(const http::Request& r, http::Response& w) {
  std::string action, text;
  // An indent that is not sent reaches jsonFormat as 0 and is echoed as 0, whereas the machine
  // command starts from 2.
  int64_t indent = 0;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "action", action) && json::Get(v, "text", text) && json::Get(v, "indent", indent);
      }))
    return;
  if (action.empty()) action = "validate";
  if (action == "format") {
    // The third argument is left at its default here, while aiJSON passes SIZE_MAX to lift the
    // size bound for local files.
    auto res = jsonFormat(text, indent);
    if (!res.ok()) return writeErr(w, 400, res.error().text());
    return tool::writeJSON(w, json::Map({{"action", action}, {"indent", indent}, {"ok", true}, {"result", *res}}));
  }
  if (action == "minify") {
    auto res = jsonMinify(text);
    if (!res.ok()) return writeErr(w, 400, res.error().text());
    return tool::writeJSON(w, json::Map({{"action", action}, {"ok", true}, {"result", *res}}));
  }
  if (action == "validate") {
    // Invalid input is a finding, not a failed call.
    Error res = jsonValidate(text);
    // ok reports that the check ran and valid carries its outcome, so a script must read valid.
    // The machine command differs: there invalid JSON also gives ok false and exit code 1.
    json::Value v = json::Map({{"action", action}, {"ok", true}, {"valid", res.ok()}});
    if (res) v = json::Map({{"action", action}, {"error", res.text()}, {"ok", true}, {"valid", false}});
    return tool::writeJSON(w, v);
  }
  writeErr(w, 400, "action 仅支持 format | minify | validate，收到 " + Quote(action));
}

void apiTime(const http::Request& r, http::Response& w) {
  std::string action, value;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "action", action) && json::Get(v, "value", value);
      }))
    return;
  // The default is filled in before the call, so the reply echoes "now" and not an empty action.
  if (action.empty()) action = "now";
  auto res = timeRun(action, value);
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  tool::writeJSON(w, timeReply(action, *res));
}

void apiCodec(const http::Request& r, http::Response& w) {
  std::string action, text;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "action", action) && json::Get(v, "text", text);
      }))
    return;
  if (action.empty()) action = "b64enc";
  auto res = codecRun(action, text);
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  tool::writeJSON(w, json::Map({{"action", action}, {"ok", true}, {"result", *res}}));
}

// Builds the reply for both the route and the machine command; count and matched are passed on
// from the result and not worked out again from the array.
json::Value regexReply(const RegexResult& res) {
  json::Value matches = json::Value::array();
  for (const RegexMatch& m : res.matches) matches.push_back(RegexMatchJSON(m));
  return json::Map({{"count", res.count}, {"matched", res.matched}, {"matches", std::move(matches)}, {"ok", true}});
}

void apiRegex(const http::Request& r, http::Response& w) {
  std::string pattern, text;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "pattern", pattern) && json::Get(v, "text", text);
      }))
    return;
  auto res = regexTest(pattern, text);
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  tool::writeJSON(w, regexReply(*res));
}

json::Value uuidReply(const std::vector<std::string>& ids) {
  return json::Map({{"count", int64_t(ids.size())}, {"ok", true}, {"uuids", stringList(ids)}});
}

void apiUUID(const http::Request& r, http::Response& w) {
  int64_t count = 0;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "count", count); })) return;
  // Zero doubles as "not given", so a body with count 0 gets five ids. Other values go to uuidGen,
  // and an error from it becomes a 400.
  if (count == 0) count = 5;
  auto res = uuidGen(count);
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  tool::writeJSON(w, uuidReply(*res));
}

json::Value hashReply(const HashRunResult& h) {
  // An explicit object keeps hashes an object even when the map is empty.
  json::Value hashes = json::Value::object();
  for (const auto& [k, v] : h.hashes) hashes[k] = v;
  return json::Map({{"algos", stringList(h.algos)}, {"hashes", std::move(hashes)}, {"ok", true}, {"source", h.source}});
}

void apiHash(const http::Request& r, http::Response& w) {
  std::string text, file;
  std::vector<std::string> algos;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "text", text) && json::Get(v, "file", file) && json::Get(v, "algos", algos);
      }))
    return;
  // A file may take minutes: the work ends when the client stops waiting.
  auto res = hashRun(text, file, algos, [&r] { return r.ClientGone(); });
  if (!res.ok()) return writeErr(w, 400, res.error().text());
  tool::writeJSON(w, hashReply(*res));
}

const std::vector<std::string>& toolNames() {
  // Built on the first call and kept for the life of the program, so callers may hold the returned
  // reference.
  static const std::vector<std::string> names = {"JSON 工具", "时间戳", "Base64-URL", "正则", "UUID", "哈希", "转换"};
  return names;
}

void writeJSON(http::Response& w, const json::Value& v) {
  http::JSONReply o;
  o.escapeHTML = false;
  http::writeJSON(w, v, o);
}

void writeErr(http::Response& w, int status, std::string_view msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", std::string(msg)}, {"ok", false}}), o);
}

// The method is checked before the body is touched, so a GET gets the 405 whatever it carries.
bool readReq(http::Response& w, const http::Request& r, const http::Decoder& decode) {
  if (r.method != "POST") {
    writeErr(w, 405, "仅支持 POST");
    return false;
  }
  http::ReadJSONOptions o;
  o.limit = kMaxBody;
  // An empty return means success. The reader's own message is dropped, and the client gets one
  // fixed text for malformed JSON and for a field that decode refuses alike.
  if (!http::readJSON(r, decode, o).empty()) {
    writeErr(w, 400, "参数错误：请求体应为 JSON");
    return false;
  }
  return true;
}

}  // namespace hx::tool
