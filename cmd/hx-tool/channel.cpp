// The control channel: reply writers, the body reader, the nine routes, the
// status reply and the capability document.
#include "channel.h"

#include "convert.h"
#include "engine.h"
#include "frame/httpapi.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::tool {

namespace {

const char* const kEndpoints[] = {"/api/status", "/api/ai/schema", "/api/convert", "/api/json", "/api/time",
                                  "/api/codec",  "/api/regex",     "/api/uuid",    "/api/hash"};

}  // namespace

std::string convCodesJoined(std::string_view sep) {
  std::string out;
  for (const std::string& c : convTypeAll()) {
    if (!out.empty()) out += sep;
    out += c;
  }
  return out;
}

json::Value stringList(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// A command line that a person can paste into cmd.exe: the JSON body goes in
// double quotes with every inner double quote escaped by a backslash.
std::string curlExample(int port, std::string_view method, std::string_view path, std::string_view body) {
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  if (method == "GET") return "curl.exe " + base + std::string(path);
  std::string quoted;
  for (char c : body) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return "curl.exe -X POST -d \"" + quoted + "\" " + base + std::string(path);
}

namespace {

struct EndpointDoc {
  const char* method;
  const char* path;
  const char* desc;
  std::vector<std::pair<const char*, const char*>> params;
  const char* body;  // example body for POST
};

const std::vector<EndpointDoc>& endpointDocs() {
  static const std::vector<EndpointDoc> docs = {
      {"GET", "/api/ai/schema", "本能力清单（JSON）", {}, ""},
      {"GET", "/api/status", "当前能力清单：工具列表 + 全部转换类型与中文操作名", {}, ""},
      {"POST", "/api/convert",
       "批量转换：时间戳/进制/编码/命名/文本，input 可为字符串（按行拆分）或字符串数组；逐行返回结果与中文错误（含行号/字符位置）",
       {{"type", "转换类型，见 convert_types（如 ts_sec / base_16 / b64_enc / camel / json_pretty）"},
        {"input", "字符串（多行按行拆分）或字符串数组"}},
       R"({"type":"base_10","input":["0x10","0b1010"]})"},
      {"POST", "/api/json", "JSON 校验/格式化/压缩（格式化保持原键序，中文不转义）",
       {{"action", "format | minify | validate"},
        {"text", "JSON 文本"},
        {"indent", "缩进空格数 2/4（仅 format，默认 2）"}},
       R"({"action":"format","indent":2,"text":"{\"名称\":\"禾岫\",\"n\":1}"})"},
      {"POST", "/api/time", "时间戳互转（本地时区；from_ts 秒/毫秒自动识别）",
       {{"action", "to_ts | from_ts | now"}, {"value", "时间字符串（to_ts）或时间戳（from_ts，秒/毫秒自动识别）"}},
       R"({"action":"to_ts","value":"2026-10-28 15:30:00"})"},
      {"POST", "/api/codec", "Base64 / URL 编解码（支持中文）",
       {{"action", "b64enc | b64dec | urlenc | urldec"}, {"text", "输入文本"}},
       R"({"action":"b64enc","text":"禾岫"})"},
      {"POST", "/api/regex", "正则测试：匹配列表（整组文本、位置、编号/命名分组）",
       {{"pattern", "正则表达式（RE2 语法，支持 (?P<name>...) 命名分组）"}, {"text", "被测文本"}},
       R"x({"pattern":"(\\d{4})-(\\d{2})","text":"2026-10 abc 12"})x"},
      {"POST", "/api/uuid", "批量生成 UUID v4（1-100 个，8-4-4-4-12）", {{"count", "数量（默认 5）"}},
       R"({"count":5})"},
      {"POST", "/api/hash", "哈希聚合（流式，hex 小写）",
       {{"text", "输入文本（与 file 二选一）"},
        {"file", "文件路径（与 text 二选一）"},
        {"algos", "算法数组，可多选 md5/sha1/sha256（默认全部）"}},
       R"({"file":"D:\\data\\big.iso","algos":["sha256"]})"},
  };
  return docs;
}

const std::pair<const char*, const char*> kCli[] = {
    {"ai json --action format|minify|validate [--indent 2] --text X | --file F", "JSON 校验/格式化/压缩"},
    {"ai time --action to_ts|from_ts|now [--value V]", "时间戳互转（now 免 value）"},
    {"ai codec --action b64enc|b64dec|urlenc|urldec --text X", "Base64/URL 编解码"},
    {"ai regex --pattern P --text X", "正则测试"},
    {"ai uuid [--count N]", "生成 N 个 UUID v4（1-100，默认 5）"},
    {"ai hash --file F | --text X [--algos sha256,md5]", "哈希聚合（--algos 逗号分隔，默认全部）"},
    {"ai convert --type TYPE --text X | --file F", "批量转换（多行按行处理）；TYPE 见 convert_types"},
    {"ai schema", "输出本能力清单"},
};

}  // namespace

json::Value timeReply(std::string_view action, const TimeResult& t) {
  return json::Map({{"action", std::string(action)}, {"ok", true}, {"time", t.time}, {"ts", t.sec}, {"tsms", t.ms}});
}

namespace {

// ---- routes ----

void apiConvert(const http::Request& r, http::Response& w) {
  std::string type;
  json::Value input;  // null while absent
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        if (const json::Value* in = json::Member(v, "input")) input = *in;
        return json::Get(v, "type", type);
      }))
    return;
  std::string_view code = TrimSpace(type);
  if (code.empty()) return writeErr(w, 400, "缺少 type（可用：" + convCodesJoined(" | ") + "）");
  auto lines = convInputLines(&input);
  if (!lines) return writeErr(w, 400, lines.error());
  auto res = convertRun(code, *lines);
  if (!res) return writeErr(w, 400, res.error());
  tool::writeJSON(w, convJSON(*res));
}

void apiJSON(const http::Request& r, http::Response& w) {
  std::string action, text;
  int64_t indent = 0;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "action", action) && json::Get(v, "text", text) && json::Get(v, "indent", indent);
      }))
    return;
  if (action.empty()) action = "validate";
  if (action == "format") {
    auto res = jsonFormat(text, indent);
    if (!res) return writeErr(w, 400, res.error());
    return tool::writeJSON(w, json::Map({{"action", action}, {"indent", indent}, {"ok", true}, {"result", *res}}));
  }
  if (action == "minify") {
    auto res = jsonMinify(text);
    if (!res) return writeErr(w, 400, res.error());
    return tool::writeJSON(w, json::Map({{"action", action}, {"ok", true}, {"result", *res}}));
  }
  if (action == "validate") {
    // Invalid input is a finding, not a failed call.
    auto res = jsonValidate(text);
    json::Value v = json::Map({{"action", action}, {"ok", true}, {"valid", res.ok()}});
    if (!res) v = json::Map({{"action", action}, {"error", res.error()}, {"ok", true}, {"valid", false}});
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
  if (action.empty()) action = "now";
  auto res = timeRun(action, value);
  if (!res) return writeErr(w, 400, res.error());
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
  if (!res) return writeErr(w, 400, res.error());
  tool::writeJSON(w, json::Map({{"action", action}, {"ok", true}, {"result", *res}}));
}

}  // namespace

json::Value regexReply(const RegexResult& res) {
  json::Value matches = json::Value::array();
  for (const RegexMatch& m : res.matches) matches.push_back(RegexMatchJSON(m));
  return json::Map({{"count", res.count}, {"matched", res.matched}, {"matches", std::move(matches)}, {"ok", true}});
}

namespace {

void apiRegex(const http::Request& r, http::Response& w) {
  std::string pattern, text;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "pattern", pattern) && json::Get(v, "text", text);
      }))
    return;
  auto res = regexTest(pattern, text);
  if (!res) return writeErr(w, 400, res.error());
  tool::writeJSON(w, regexReply(*res));
}

}  // namespace

json::Value uuidReply(const std::vector<std::string>& ids) {
  return json::Map({{"count", int64_t(ids.size())}, {"ok", true}, {"uuids", stringList(ids)}});
}

namespace {

void apiUUID(const http::Request& r, http::Response& w) {
  int64_t count = 0;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "count", count); })) return;
  if (count == 0) count = 5;
  auto res = uuidGen(count);
  if (!res) return writeErr(w, 400, res.error());
  tool::writeJSON(w, uuidReply(*res));
}

}  // namespace

json::Value hashReply(const HashRunResult& h) {
  json::Value hashes = json::Value::object();
  for (const auto& [k, v] : h.hashes) hashes[k] = v;
  return json::Map({{"algos", stringList(h.algos)}, {"hashes", std::move(hashes)}, {"ok", true}, {"source", h.source}});
}

namespace {

void apiHash(const http::Request& r, http::Response& w) {
  std::string text, file;
  std::vector<std::string> algos;
  if (!tool::readReq(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "text", text) && json::Get(v, "file", file) && json::Get(v, "algos", algos);
      }))
    return;
  // A file may take minutes: the work ends when the client stops waiting.
  auto res = hashRun(text, file, algos, [&r] { return r.ClientGone(); });
  if (!res) return writeErr(w, 400, res.error());
  tool::writeJSON(w, hashReply(*res));
}

}  // namespace

const std::vector<std::string>& toolNames() {
  static const std::vector<std::string> names = {"JSON 工具", "时间戳", "Base64-URL", "正则", "UUID", "哈希", "转换"};
  return names;
}

int resolvePort(int64_t flagPort, std::string_view envValue) {
  if (flagPort != 0) return int(flagPort);
  std::string_view s = TrimSpace(envValue);
  if (s.empty() || s.size() > 5) return kDefaultPort;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i))) return kDefaultPort;
  int v = std::stoi(std::string(s.substr(i)));
  if (s[0] == '-') v = -v;
  return (v >= 1 && v <= 65535) ? v : kDefaultPort;
}

json::Value apiStatus(int port) {
  json::Value eps = json::Value::array();
  for (const char* p : kEndpoints) eps.push_back(p);
  return json::Map({{"app", kAppName},
                    {"convert_categories", convGroupsJSON()},
                    {"convert_types", stringList(convTypeAll())},
                    {"endpoints", std::move(eps)},
                    {"exe", kExeName},
                    {"ok", true},
                    {"port", port},
                    {"tools", stringList(toolNames())},
                    {"version", kVersion}});
}

json::Value aiSchema(int port) {
  json::Value eps = json::Value::array();
  for (const EndpointDoc& d : endpointDocs()) {
    json::Value e = json::Map({{"desc", d.desc},
                               {"example", curlExample(port, d.method, d.path, d.body)},
                               {"method", d.method},
                               {"path", d.path}});
    if (!d.params.empty()) {
      json::Value params = json::Value::object();
      for (const auto& [k, v] : d.params) params[k] = v;
      e["params"] = json::SortedKeys(std::move(params));
      e = json::SortedKeys(std::move(e));
    }
    eps.push_back(std::move(e));
  }
  json::Value cli = json::Value::array();
  for (const auto& [cmd, desc] : kCli) cli.push_back(json::Map({{"cmd", cmd}, {"desc", desc}}));
  return json::Map({{"app", kAppName},
                    {"cli", std::move(cli)},
                    {"convert_categories", convGroupsJSON()},
                    {"convert_types", stringList(convTypeAll())},
                    {"desc",
                     "开发者日常小工具集合：JSON 校验/格式化/压缩、时间戳互转、Base64/URL 编解码、正则测试、UUID v4 "
                     "生成、哈希聚合（md5/sha1/sha256）、批量转换（时间戳/进制/编码/命名/文本五类）；Win32 原生深色窗口 "
                     "+ 托盘常驻，HTTP 仅作 AI 控制通道"},
                    {"endpoints", std::move(eps)},
                    {"exe", kExeName},
                    {"port", port},
                    {"version", kVersion}});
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

bool readReq(http::Response& w, const http::Request& r, const http::Decoder& decode) {
  if (r.method != "POST") {
    writeErr(w, 405, "仅支持 POST");
    return false;
  }
  http::ReadJSONOptions o;
  o.limit = kMaxBody;
  if (!http::readJSON(r, decode, o).empty()) {
    writeErr(w, 400, "参数错误：请求体应为 JSON");
    return false;
  }
  return true;
}

void RegisterRoutes(http::Server& s, int port) {
  // Both documents depend on the port alone: written once, copied out per request.
  auto constant = [](const json::Value& doc) {
    auto reply = std::make_shared<http::Response>();
    tool::writeJSON(*reply, doc);
    return [reply](const http::Request&, http::Response& w) { w = *reply; };
  };
  s.Handle("/api/status", constant(apiStatus(port)));
  s.Handle("/api/ai/schema", constant(aiSchema(port)));
  s.Handle("/api/convert", apiConvert);
  s.Handle("/api/json", apiJSON);
  s.Handle("/api/time", apiTime);
  s.Handle("/api/codec", apiCodec);
  s.Handle("/api/regex", apiRegex);
  s.Handle("/api/uuid", apiUUID);
  s.Handle("/api/hash", apiHash);
}

void startHTTP(int port) {
  std::string addr = "127.0.0.1:" + std::to_string(port);
  logInfo("HTTP 控制通道: http://%s", addr);
  if (port < 1 || port > 65535) {
    logInfo("HTTP 服务失败: %v", "listen tcp: address " + std::to_string(port) + ": invalid port");
    return;
  }
  http::ServerOptions o;
  o.port = uint16_t(port);
  o.maxBody = kMaxBody;
  o.log = [](const std::string& line) { LogLine(line); };
  http::Server srv(o);
  RegisterRoutes(srv, port);
  std::string err;
  if (!srv.Listen(&err)) {
    logInfo("HTTP 服务失败: %v", err);
    return;
  }
  srv.Serve();
}

}  // namespace hx::tool
