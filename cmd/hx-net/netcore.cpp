// hx-net's pure rules: settings, wording, port lists, the verdict and the
// address texts. The assembly of snapshots, port reports and the report is in
// netreport.cpp.
#include "netcore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "frame/text.h"

namespace hx::net {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

// The first match wins, so the order of the tests matters. Matching is on lower-cased English
// text; an error that fits no test keeps its own text behind a general prefix.
std::string cnErr(const Error& e) {
  if (!e) return "";
  std::string low = ToLowerASCII(e.text());
  if (contains(low, "context deadline exceeded") || contains(low, "i/o timeout")) return "操作超时，目标无响应";
  if (contains(low, "connection refused") || contains(low, "actively refused")) return "连接被拒绝，端口没有服务监听";
  if (contains(low, "no such host")) return "域名无法解析";
  if (contains(low, "network is unreachable")) return "网络不可达";
  if (contains(low, "forcibly closed") || contains(low, "connection reset")) return "连接被对方重置";
  // Code 5 is Windows' access denied and code 2 below its file not found; testing the codes
  // catches these errors whatever language their text is in.
  if (contains(low, "permission denied") || e.code() == 5) return "权限不足，请以管理员身份重启本工具";
  if (contains(low, "the system cannot find the file") || e.code() == 2) return "文件不存在或无法访问";
  return "操作失败：" + e.text();
}

// ---- time text ----

std::string timeText(const LocalTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

std::string dayStamp(const LocalTime& t) {
  char b[20];
  std::snprintf(b, sizeof b, "%04d%02d%02d", t.year, t.month, t.day);
  return b;
}

// Has no colons, which Windows does not allow in file names.
std::string fileStamp(const LocalTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

// ---- settings ----

std::string selfTestURL(int port) { return Format("http://127.0.0.1:%d/api/selftest", port); }

// The port goes into both the channel's setting and the speed address, so the default speed test
// reaches this program's own channel.
Config defaultConfig(int port) {
  Config c;
  c.APIPort = port;
  c.SpeedURL = selfTestURL(port);
  c.DefaultPorts = "443,80,22";
  c.LastTarget = kDefaultTarget;
  return c;
}

Config decodeConfig(std::string_view bytes, int port, std::string* err) {
  // Some Windows editors put a UTF-8 byte order mark in front of the text; it is not JSON and has
  // to go before parsing.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string perr;
  auto doc = json::Parse(bytes, &perr);
  // Starting from the defaults means a field that the reads below leave untouched keeps its
  // default value.
  Config c = defaultConfig(port);
  bool ok = doc.has_value();
  if (ok) {
    ok = json::Get(*doc, "api_port", c.APIPort) && json::Get(*doc, "speed_url", c.SpeedURL) &&
         json::Get(*doc, "default_ports", c.DefaultPorts) && json::Get(*doc, "last_target", c.LastTarget) &&
         json::Get(*doc, "last_port", c.LastPort);
    if (!ok) perr = "配置项类型不符";
  }
  // A type mismatch can strike after some fields were already read, so the half-filled c is
  // dropped and fresh defaults are returned: the file counts as a whole or not at all.
  if (!ok) {
    if (err) *err = perr.empty() ? "不是合法 JSON" : perr;
    return defaultConfig(port);
  }
  // Well-typed but unusable values are repaired one by one, without an error, and the other fields
  // are kept.
  if (c.APIPort <= 0) c.APIPort = port;
  if (TrimSpace(c.DefaultPorts).empty()) c.DefaultPorts = "443,80,22";
  if (TrimSpace(c.SpeedURL).empty()) c.SpeedURL = selfTestURL(port);
  return c;
}

// These keys are the ones decodeConfig reads, so both must change together or a saved setting
// would not come back. handleConfig also sends this object in its reply.
json::Value configJSON(const Config& c) {
  json::Value v = json::Value::object();
  v["api_port"] = c.APIPort;
  v["speed_url"] = c.SpeedURL;
  v["default_ports"] = c.DefaultPorts;
  v["last_target"] = c.LastTarget;
  v["last_port"] = c.LastPort;
  return v;
}

std::string indentJSON(const json::Value& v) { return json::Write(v, {2, true}); }

std::string encodeConfig(const Config& c) { return indentJSON(configJSON(c)) + "\n"; }

// ---- port lists ----

bool atoiGo(std::string_view s, int64_t* out) { return ParseDecimal(s, out); }

namespace {

// The separators people put between ports, as UTF-8 sequences.
size_t separatorAt(std::string_view s, size_t i) {
  // Compares whole byte sequences and returns the length in bytes. The full-width comma takes
  // three bytes in UTF-8, and the caller must skip all three.
  static const std::string_view seps[] = {" ", ",", "，", ";", "、", "|"};
  for (std::string_view sep : seps)
    if (s.substr(i, sep.size()) == sep) return sep.size();
  return 0;
}

}  // namespace

// Returns the ports in typed order without duplicates. Empty text gives an empty list and no
// error. err must not be null and is written only on failure, so callers pass an empty string and
// test it afterwards.
std::vector<int> ParsePortList(std::string_view text, std::string* err) {
  std::vector<int> out;
  text = TrimSpace(text);
  if (text.empty()) return out;
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = separatorAt(text, i)) {
      // Adjacent separators give no empty field. In "443, 80" the comma ends "443" and moves start
      // to 4; at the space i equals start, so nothing is pushed, and "80" is added after the loop.
      if (i > start) fields.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      i++;
    }
  }
  if (start < text.size()) fields.push_back(text.substr(start));
  auto add = [&](int p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  for (std::string_view raw : fields) {
    std::string_view f = TrimSpace(raw);
    if (f.empty()) continue;
    size_t dash = f.find('-');
    // Any dash makes the field a range, so "-5" is refused as a range with no first port. As
    // spaces separate fields, "80 - 85" is refused too: its middle field is a lone dash.
    if (dash == std::string_view::npos) {
      int64_t v = 0;
      if (!atoiGo(f, &v) || v < 1 || v > 65535) {
        *err = Format("端口 %q 不合法（应为 1-65535 的整数）", f);
        return {};
      }
      add(int(v));
      continue;
    }
    int64_t a = 0, b = 0;
    bool ok = atoiGo(TrimSpace(f.substr(0, dash)), &a) && atoiGo(TrimSpace(f.substr(dash + 1)), &b);
    // Both ends count, so a difference of 7 is eight ports: 8000-8007 passes and 8000-8008 is
    // refused. Checking this first also keeps the loop below short.
    if (!ok || a < 1 || b > 65535 || b < a || b - a > 7) {
      *err = Format("端口范围 %q 不合法（仅支持 1-65535，单次最多 8 个）", f);
      return {};
    }
    for (int64_t p = a; p <= b; p++) add(int(p));
  }
  // Counted after duplicates are dropped: 8000-8007 with 8001 is still eight ports, while
  // 8000-8007 with 443 is nine and refused.
  if (out.size() > 8) {
    *err = Format("一次最多诊断 8 个端口（当前 %d 个）", out.size());
    return {};
  }
  return out;
}

std::string portsText(const std::vector<int>& ports) {
  if (ports.empty()) return "-";
  std::string s;
  for (size_t i = 0; i < ports.size(); i++) s += (i ? ", " : "") + std::to_string(ports[i]);
  return s;
}

// The result is never empty: typed ports win, then the saved ones if they parse, then the built-in
// three. An invalid saved text is passed over without an error.
std::vector<int> portsOrDefaults(const std::vector<int>& typed, std::string_view savedDefaults) {
  if (!typed.empty()) return typed;
  std::string err;
  std::vector<int> saved = ParsePortList(savedDefaults, &err);
  if (err.empty() && !saved.empty()) return saved;
  return {443, 80, 22};
}

// ---- addresses ----

bool parseIPv4(std::string_view s, uint8_t out[4]) {
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + (s[i++] - '0');
    size_t n = i - start;
    // Leading zeros are refused because some parsers read them as octal. A part stops after three
    // digits, so a fourth digit fails the check for the dot.
    if (n == 0 || v > 255 || (n > 1 && s[start] == '0')) return false;
    out[part++] = uint8_t(v);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      i++;
    }
  }
  return i == s.size();
}

// Groups are collected in b, with n counting bytes and gap holding the byte position of "::", or
// -1 if there is none. out is written only on success.
bool parseIPv6(std::string_view s, uint8_t out[16]) {
  uint8_t b[16] = {};
  int n = 0, gap = -1;
  size_t i = 0;
  if (s.substr(0, 2) == "::") {
    gap = 0;
    i = 2;
    if (i == s.size()) {
      std::fill(out, out + 16, 0);
      return true;
    }
  }
  while (i < s.size()) {
    // An IPv4 tail fills the last four bytes.
    size_t end = s.find(':', i);
    std::string_view piece = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      // The tail needs four free bytes, so at most twelve may be filled before it.
      if (n > 12 || !parseIPv4(piece, b + n)) return false;
      n += 4;
      i = s.size();
      break;
    }
    // Each group fills two bytes, so n above 14 means the address is already full. An empty piece
    // is a stray colon, such as a single one at the start.
    if (piece.empty() || piece.size() > 4 || n > 14) return false;
    unsigned v = 0;
    for (char c : piece) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    b[n++] = uint8_t(v >> 8);
    b[n++] = uint8_t(v);
    if (end == std::string_view::npos) {
      i = s.size();
      break;
    }
    i = end + 1;
    if (i < s.size() && s[i] == ':') {
      // A second "::" would leave it open how many zeros each one stands for.
      if (gap >= 0) return false;
      gap = n;
      i++;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a trailing single colon
    }
  }
  if (gap >= 0) {
    // With all sixteen bytes given, "::" would stand for no group at all.
    if (n == 16) return false;
    // Bytes before the gap stay in front and the rest move to the end. For fe80::1, n is 4 and gap
    // is 2, so bytes 2 and 3 land at 14 and 15 with zeros between.
    int move = n - gap;
    std::fill(out, out + 16, 0);
    std::copy(b, b + gap, out);
    std::copy(b + gap, b + gap + move, out + 16 - move);
    return true;
  }
  if (n != 16) return false;
  std::copy(b, b + 16, out);
  return true;
}

std::string ipv4Text(const uint8_t b[4]) {
  char t[20];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return t;
}

std::string ipv6Text(const uint8_t b[16]) {
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // An IPv4-mapped address is written as plain IPv4, so ipLiteral reports it as IPv4 and pingStep
  // can probe it.
  if (std::equal(b, b + 12, mapped)) return ipv4Text(b + 12);
  // The longest run of two or more zero groups becomes "::" (the first on a tie).
  int best = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && b[2 * j] == 0 && b[2 * j + 1] == 0) j++;
    if (j - i > bestLen && j - i >= 2) {
      best = i;
      bestLen = j - i;
    }
    // After a run j is past its last zero group, so the scan resumes there; on a non-zero group j
    // has not moved and i has to advance by one.
    i = j == i ? i + 1 : j;
  }
  std::string s;
  for (int i = 0; i < 8; i++) {
    if (i == best) {
      s += "::";
      // Skips the rest of the run, the loop's own step taking the last group. For fe80::1 the run
      // starts at group 1 and is 6 long, so i goes to 6 and then 7.
      i += bestLen - 1;
      continue;
    }
    if (!s.empty() && s.back() != ':') s += ':';
    char t[8];
    std::snprintf(t, sizeof t, "%x", (b[2 * i] << 8) | b[2 * i + 1]);
    s += t;
  }
  return s;
}

// Returns the address in one normal form, so FE80:0::1 becomes fe80::1. Text that is no address
// gives "" and leaves v4 untouched.
std::string ipLiteral(std::string_view s, bool* v4) {
  uint8_t b[16];
  if (parseIPv4(s, b)) {
    *v4 = true;
    return ipv4Text(b);
  }
  if (parseIPv6(s, b)) {
    std::string t = ipv6Text(b);
    *v4 = t.find(':') == std::string::npos;
    return t;
  }
  return "";
}

namespace {

bool validScheme(std::string_view s) {
  // The cast is needed because isalpha is undefined for negative values, which the bytes of
  // non-ASCII text can be where char is signed.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

// Cuts the text down in a fixed order: after the scheme, "u@host:8443/a?b" becomes "u@host:8443",
// then "host:8443", then "host". The path goes first so that an @ or colon inside it is not
// mistaken for part of the host.
std::string urlHost(std::string_view text, std::string* scheme) {
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || !validScheme(text.substr(0, sep))) return "";
  if (scheme) *scheme = ToLowerASCII(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // Handled before the port is cut, because an IPv6 address has colons of its own; the brackets
  // are removed.
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? "" : std::string(rest.substr(1, close - 1));
  }
  if (size_t colon = rest.rfind(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  return std::string(rest);
}

// Reduces a pasted URL to its host and strips brackets, so "[::1]" becomes "::1". Text without a
// scheme keeps its port or path, and text made only of brackets becomes empty, which RunDiagWith
// refuses.
std::string normalizeTarget(std::string_view text) {
  std::string t(TrimSpace(text));
  if (t.find("://") != std::string::npos) {
    std::string host = urlHost(t, nullptr);
    if (!host.empty()) t = host;
  }
  size_t a = t.find_first_not_of("[]");
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of("[]");
  return t.substr(a, b - a + 1);
}

// ---- diagnosis ----

json::Value diagJSON(const DiagReport& r) {
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["target"] = r.Target;
  // An empty list is written as null, not as [], and so are the steps below; resolved_ip is left
  // out entirely when no address was found.
  v["ports"] = r.Ports.empty() ? json::Value() : json::Value(r.Ports);
  if (!r.ResolvedIP.empty()) v["resolved_ip"] = r.ResolvedIP;
  v["overall"] = r.Overall;
  v["attribution"] = r.Attribution;
  v["suggestion"] = r.Suggestion;
  json::Value steps = json::Value::array();
  for (const DiagStep& s : r.Steps) {
    json::Value o = json::Value::object();
    o["step"] = s.Step;
    o["ok"] = s.OK;
    o["level"] = s.Level;
    o["ms"] = s.Ms;
    o["headline"] = s.Headline;
    o["detail"] = s.Detail;
    steps.push_back(std::move(o));
  }
  v["steps"] = r.Steps.empty() ? json::Value() : steps;
  v["started_at"] = r.StartedAt;
  v["elapsed_ms"] = r.ElapsedMs;
  return v;
}

// Returns a headline and a detail. tcpSteps counts refusals and timeouts by looking for words in
// the headline, so rewording those headlines changes the verdict.
std::pair<std::string, std::string> classifyDialErr(const Error& e, int port) {
  std::string low = ToLowerASCII(e.text());
  // 10061 is Winsock's connection refused, and 10051 and 10065 below are network and host
  // unreachable. Codes and texts are both tested, as an error may be recognisable by only one of
  // them.
  if (e.code() == 10061 || contains(low, "actively refused") || contains(e.text(), "积极拒绝"))
    return {"端口拒绝", Format("目标主机可达，但 %d 端口没有服务监听（连接被拒绝）", port)};
  if (e.timedOut())
    return {"连接超时", Format("%d 端口 2.2 秒内无响应：目标不可达、端口被防火墙静默丢弃，或服务卡死", port)};
  if (e.code() == 10051 || e.code() == 10065)
    return {"目标不可达", Format("系统报告到目标的网络路由不可达（端口 %d）", port)};
  if (contains(low, "no such host")) return {"域名解析失败", "无法解析目标地址"};
  if (contains(low, "forcibly closed") || contains(low, "reset"))
    return {"连接被重置", Format("%d 端口握手被对端重置，可能有防火墙或安全软件拦截", port)};
  return {"连接失败", cnErr(e)};
}

namespace {

// The DNS step: the target's first IPv4 and IPv6 addresses. False when the
// name did not resolve; the report is then complete but for its time.
bool resolveStep(const DiagProbes& p, DiagReport* r, std::string* v4, std::string* v6) {
  bool isV4 = false;
  // An IP target skips the resolver; its normal form goes straight into the slot of its family.
  std::string lit = ipLiteral(r->Target, &isV4);
  if (!lit.empty()) {
    (isV4 ? *v4 : *v6) = lit;
    r->Steps.push_back({"DNS 解析", true, "ok", 0, "目标为 IP，无需解析", r->Target});
    return true;
  }
  ResolveResult res = p.resolve(r->Target);
  if (res.err || res.addrs.empty()) {
    DiagStep s{"DNS 解析", false, "fail", res.ms, "", ""};
    if (res.err.notFound()) {
      s.Headline = "域名不存在（NXDOMAIN）";
      s.Detail = "DNS 服务器明确返回“查无此域名”，请检查拼写";
    } else if (res.err.timedOut()) {
      s.Headline = "DNS 解析超时";
      s.Detail = "5 秒内 DNS 服务器未响应，可能是 DNS 不可达或被代理接管";
    } else {
      s.Headline = "DNS 解析失败";
      // A resolver that returned neither an error nor an address is treated as an unknown name, so
      // the detail is not empty.
      s.Detail = cnErr(res.err ? res.err : Error{"no such host"});
    }
    r->Steps.push_back(s);
    r->Overall = "fail";
    r->Attribution = "DNS 解析失败：域名没有解析到任何地址";
    r->Suggestion = std::string("检查 DNS 设置（可临时改用 ") + kPublicDNS1 + " / " + kPublicDNS2 +
                    "），确认代理未接管 DNS；或直接用 IP 地址重试";
    return false;
  }
  std::string list;
  // Lists at most four addresses; with six, the first four are shown and the total of 6 is added
  // after them.
  for (size_t i = 0; i < res.addrs.size() && i < 4; i++) list += (i ? ", " : "") + res.addrs[i];
  std::string detail = r->Target + " → " + list;
  if (res.addrs.size() > 4) detail += Format(" 等 %d 个地址", res.addrs.size());
  r->Steps.push_back({"DNS 解析", true, "ok", res.ms, Format("成功 · %d ms", res.ms), detail});
  // Keeps the first address of each family in the resolver's order; the later ones are not probed.
  for (const std::string& a : res.addrs) {
    bool aV4 = a.find(':') == std::string::npos;
    if (aV4 && v4->empty()) *v4 = a;
    if (!aV4 && v6->empty()) *v6 = a;
  }
  return true;
}

// The ICMP step, on the IPv4 address only (the system's echo call has no
// IPv6 form). False when it was skipped.
bool pingStep(const DiagProbes& p, const std::string& v4, int echoes, DiagReport* r, PingResult* pr) {
  if (v4.empty()) {
    r->Steps.push_back({"ICMP Ping", false, "warn", 0, "跳过：缺少 IPv4 地址",
                        "Windows ICMPv4 API 无法探测纯 IPv6 目标，已改用 TCP 端口结果判断可达性"});
    // False tells verdict that there is no ping result, so a target with only IPv6 is not marked
    // down for missing replies.
    return false;
  }
  *pr = p.ping(v4, echoes, kEchoTimeoutMs);
  if (pr->received > 0) {
    r->Steps.push_back(
        {"ICMP Ping", true, pr->received < pr->sent ? "warn" : "ok", pr->elapsedMs,
         Format("收到 %d/%d 包 · 丢包 %.0f%% · 平均 %.0f ms", pr->received, pr->sent, pr->lossPct, pr->avgMs),
         Format("最短 %.0f ms · 最长 %.0f ms", pr->minMs, pr->maxMs)});
  } else {
    // Silence is a warning, not a failure, since hosts often drop ICMP. The step still counts as
    // done, which lets verdict report TCP working without ping.
    r->Steps.push_back({"ICMP Ping", false, "warn", pr->elapsedMs, Format("%d 包全部无响应", pr->sent),
                        "ICMP 可能被目标或本机防火墙拦截；不等同于目标不可达，继续看 TCP 端口结果"});
  }
  return true;
}

// connected and failed add up to the ports tried. refused and timedOut are parts of failed; other
// failures raise failed alone.
struct DialCounts {
  int connected = 0, failed = 0, refused = 0, timedOut = 0;
};

// One TCP step per port, on the address the other steps used.
DialCounts tcpSteps(const DiagProbes& p, std::string addr, DiagReport* r) {
  // An IPv6 address needs brackets so that the port can be told apart from its last group, as in
  // [::1]:443.
  if (addr.find(':') != std::string::npos) addr = "[" + addr + "]";
  DialCounts c;
  // Ports are tried one after another, so silent ones add up their timeouts in the report's total
  // time.
  for (int port : r->Ports) {
    std::string hp = addr + ":" + std::to_string(port);
    DialResult d = p.dial(hp, kDialTimeoutMs);
    if (d.ok) {
      c.connected++;
      r->Steps.push_back({Format("TCP %d", port), true, "ok", d.ms, Format("端口可达 · %d ms", d.ms),
                          hp + " 握手成功，目标端口有服务监听"});
      continue;
    }
    auto [head, detail] = classifyDialErr(d.err, port);
    c.failed++;
    if (contains(head, "拒绝")) c.refused++;
    if (contains(head, "超时")) c.timedOut++;
    r->Steps.push_back({Format("TCP %d", port), false, "fail", d.ms, head, detail});
  }
  return c;
}

// The overall verdict, what it is put down to and what to do about it.
void verdict(const DialCounts& c, bool pinged, const PingResult& pr, DiagReport* r) {
  auto set = [&](const char* o, const char* a, const char* s) {
    r->Overall = o;
    r->Attribution = a;
    r->Suggestion = s;
  };
  // Tested first, so a silent ping decides the wording even when some ports failed as well. With
  // 443 open, 80 refused and 4 of 4 echoes back, the next test applies instead.
  if (c.connected >= 1 && pinged && pr.received == 0)
    set("warn", "TCP 可达，但 ICMP Ping 无响应（目标可能禁 Ping 或防火墙拦截 ICMP）",
        "以 TCP 端口结果为准；若业务正常可忽略 Ping 失败");
  else if (c.connected >= 1 && (c.failed >= 1 || (pinged && pr.received < pr.sent)))
    set("warn", "部分端口可达，存在不通的端口",
        "核对不通端口的服务是否已启动；本机端口可先用「端口占用查询」确认监听情况");
  else if (c.connected >= 1) set("ok", "连通正常", "DNS、Ping、TCP 均正常，无需处理");
  else if (c.refused >= 1 && c.timedOut == 0)
    set("fail", "目标可达，但端口被拒绝（没有服务监听）",
        "服务可能未启动或端口填错；本机服务可用「端口占用查询」查看监听与占用进程");
  else if (c.timedOut >= 1)
    set("fail", "目标不可达：TCP 连接全部超时",
        "检查网络连接、代理/VPN、防火墙出站规则与目标主机是否在线；必要时改用 IP 直连排查");
  else set("fail", "诊断未能得出结论", "请检查输入的目标与端口，并查看各步骤详情");
}

}  // namespace

// All network access and the start time come through p, so the same rules run on any set of
// probes. Only an empty target gives no report; failed lookups, pings and connections are results
// inside it.
std::optional<DiagReport> RunDiagWith(const DiagProbes& p, std::string_view target, const std::vector<int>& ports,
                                      int echoes, std::string* err) {
  DiagReport r;
  r.StartedAt = p.now();
  auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  };
  r.Target = normalizeTarget(target);
  if (TrimSpace(target).empty() || r.Target.empty()) {
    *err = "目标不能为空，请填写域名或 IP";
    return std::nullopt;
  }
  r.Ports = ports.empty() ? std::vector<int>{443, 80, 22} : ports;
  if (echoes < 1) echoes = 4;

  std::string v4, v6;
  // Without an address there is nothing to ping or dial; resolveStep has already filled in the
  // verdict, and only the time is added.
  if (!resolveStep(p, &r, &v4, &v6)) {
    r.ElapsedMs = elapsed();
    return r;
  }
  // IPv4 is preferred, and the dials below make the same choice, so the address shown is the one
  // that was tested.
  r.ResolvedIP = v4.empty() ? v6 : v4;
  PingResult pr;
  bool pinged = pingStep(p, v4, echoes, &r, &pr);
  DialCounts dials = tcpSteps(p, v4.empty() ? v6 : v4, &r);
  verdict(dials, pinged, pr, &r);
  r.ElapsedMs = elapsed();
  return r;
}

}  // namespace hx::net
