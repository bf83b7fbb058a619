// Machine commands: status, mode and whitelist, from the configuration file
// and, where one runs, the instance's control channel.
#include "ai.h"

#include "channel.h"
#include "client.h"
#include "frame/ai.h"
#include "frame/flags.h"
#include "frame/http/http.h"
#include "rules.h"
#include "sysproxy.h"

namespace hx::vpn {

namespace {

// Asks a running instance over loopback for a document and hands back the raw body. It is true
// only for a completed request with status 200. Otherwise err holds the transport error or a text
// such as "HTTP 404" and body stays as it was, so callers can fall back to the configuration.
bool aiGetJSON(int uiPort, const std::string& path, int timeoutMs, std::string* body, std::string* err) {
  http::ClientResult r = http::Fetch("127.0.0.1", uint16_t(uiPort), "GET", path, nullptr, "", timeoutMs);
  if (!r.ok) {
    *err = r.error;
    return false;
  }
  if (r.status != 200) {
    *err = "HTTP " + std::to_string(r.status);
    return false;
  }
  *body = r.body;
  return true;
}

// Flags of one action; a bad flag prints the parser's text and fails.
bool parseFlags(FlagSet& fs, const std::vector<std::string>& args, int* code) {
  FlagSet::Result r = fs.Parse(args);
  if (r.ok()) return true;
  PrintStderr(r.output);
  // The parser's whole output has gone to stderr; the failure itself carries only the first line.
  // Without a newline, find gives npos and substr keeps the whole text.
  std::string first = r.output.substr(0, r.output.find('\n'));
  *code = aiFail("参数错误: %v", first);
  return false;
}

}  // namespace

// Builds the answer from the configuration and the registry first and then lays the live counters
// over it, so valid flags end in exit code 0 whether or not an instance runs.
int aiStatus(Client& cl, const std::vector<std::string>& rest) {
  const Config c = *cl.currentConfig();
  FlagSet fs("hxvpn ai status");
  if (int code = 0; !parseFlags(fs, rest, &code)) return code;
  std::string en, to;
  // A failed query counts as off, the same as any value other than "1".
  bool sys = regQuery("ProxyEnable", &en) && en == "1";
  regQuery("ProxyServer", &to);
  json::Value v = json::Map({
      {"app", kAppName},
      {"autoConnect", c.autoConnect},
      {"autoProxy", c.autoProxy},
      {"exe", exeName()},
      {"localProxy", Format("127.0.0.1:%d", int64_t(c.localPort))},
      {"mode", c.mode},
      {"proxyBypass", c.proxyBypass},
      {"server", c.server},
      {"serverPort", c.port},
      {"sysProxy", json::Map({{"enabled", sys}, {"note", "ai 命令只读系统代理状态，不会修改"}, {"value", to}})},
      {"uiPort", c.uiPort},
      {"version", kVersion},
      {"whitelist",
       json::Map({{"builtinCount", int64_t(builtinRules().size())},
                  {"customCount", int64_t(normalizeRules(c.whitelist.value_or(std::vector<std::string>{})).size())}})},
  });
  std::string body, err;
  std::optional<json::Value> live;
  // A 200 answer whose body does not parse, or parses to something other than an object, ends in
  // the offline branch too.
  if (aiGetJSON(c.uiPort, "/api/status", 2000, &body, &err)) live = json::Parse(body);
  if (live && live->is_object()) {
    v["uiOnline"] = true;
    for (const char* k : {"running", "connsLive", "bytesUp", "bytesDown", "lastError"})
      if (const json::Value* x = json::Member(*live, k)) v[k] = *x;
    // Kept under its own key because sysProxy already holds the reading made by this process, an
    // object, while the instance sends a bare boolean.
    if (const json::Value* x = json::Member(*live, "sysProxy")) v["sysProxyOnInstance"] = *x;
  } else {
    v["uiOnline"] = false;
    v["hint"] = Format("管理界面未运行（127.0.0.1:%d 无响应），以上为配置与系统代理信息", int64_t(c.uiPort));
  }
  aiOut(json::SortedKeys(v));
  return 0;
}

// Without a word it prints the mode. With one it tries to change the running instance first and
// writes the configuration file itself only when that does not succeed; "applied" in the answer
// tells which way was taken.
int aiMode(Client& cl, const std::vector<std::string>& words) {
  Config c = *cl.currentConfig();
  FlagSet fs("hxvpn ai mode");
  if (int code = 0; !parseFlags(fs, words, &code)) return code;
  const std::vector<std::string>& rest = fs.Args();
  if (rest.empty()) {
    aiOut(json::Map({{"mode", c.mode}}));
    return 0;
  }
  // " Global " is taken as "global"; the message for an unknown mode quotes the word as it was
  // typed.
  std::string m = ToLowerASCII(TrimSpace(rest[0]));
  if (m == "direct")
    return aiFail("本应用无 direct 模式（仅 global/whitelist）；如需全部直连，请断开连接（UI「断开」按钮或退出程序）");
  if (m != "global" && m != "whitelist") return aiFail("未知模式 %q（仅支持 global | whitelist）", rest[0]);
  std::string body, err;
  if (aiGetJSON(c.uiPort, "/api/config", 2000, &body, &err)) {
    // The instance's whole document is sent back with only the mode changed. Passwords that arrive
    // masked can go back masked, since postConfig puts the stored ones in their place.
    auto doc = json::Parse(body);
    if (doc && doc->is_object()) {
      (*doc)["mode"] = m;
      std::string out = json::Write(*doc);
      http::ClientResult r = http::Fetch("127.0.0.1", uint16_t(c.uiPort), "POST", "/api/config", &out,
                                         "application/json; charset=utf-8", 30000);
      if (r.ok && r.status == 200) {
        aiOut(json::Map({{"applied", "live"}, {"mode", m}, {"ok", true}}));
        return 0;
      }
    }
  }
  // Reached when no instance answered, its document was unusable or it did not accept the change.
  c.mode = m;
  if (!saveConfig(cl.configPath(), c, cl.secrets(), &err)) return aiFail("保存配置失败: %v", err);
  aiOut(json::Map({{"applied", "config"}, {"mode", m}, {"ok", true}}));
  return 0;
}

int aiWhitelist(Client& cl, const std::vector<std::string>& rest) {
  const Config c = *cl.currentConfig();
  FlagSet fs("hxvpn ai whitelist");
  std::string* qFlag = fs.String("q", "", "关键词过滤（可选）");
  if (int code = 0; !parseFlags(fs, rest, &code)) return code;
  const std::string& q = *qFlag;
  // Only the keyword is lowered; the rules are compared as they stand. An empty keyword is found
  // at position 0 of every rule, so leaving out q lists them all.
  std::string key = ToLowerASCII(q);
  json::Value b = json::Value::array(), cu = json::Value::array();
  std::vector<std::string> custom = normalizeRules(c.whitelist.value_or(std::vector<std::string>{}));
  for (const std::string& r : builtinRules())
    if (r.find(key) != std::string::npos) b.push_back(r);
  for (const std::string& r : custom)
    if (r.find(key) != std::string::npos) cu.push_back(r);
  // The counts are totals before filtering and the matches are what the keyword left: three custom
  // rules of which one contains it give customCount 3 and customMatch 1.
  aiOut(json::Map({{"builtin", b},
                   {"builtinCount", int64_t(builtinRules().size())},
                   {"builtinMatch", int64_t(b.size())},
                   {"custom", cu},
                   {"customCount", int64_t(custom.size())},
                   {"customMatch", int64_t(cu.size())},
                   {"mode", c.mode},
                   {"q", q}}));
  return 0;
}

}  // namespace hx::vpn
