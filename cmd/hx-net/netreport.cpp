// Assembly of hx-net's results from the rows the system gave: the adapter
// snapshot, the port report, the speed figures and the check-up report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "frame/text.h"
#include "netcore.h"

namespace hx::net {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The separator goes before every item but the first, so one item stands alone; an empty list
// gives the caller's own placeholder text.
std::string joinOr(const std::vector<std::string>& v, std::string_view none) {
  if (v.empty()) return std::string(none);
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + v[i];
  return s;
}

std::string orDash(std::string_view s) { return s.empty() ? "-" : std::string(s); }

}  // namespace

// Scales, rounds to a whole number and scales back: 12.25 with one decimal becomes 122.5, then
// 123, then 12.3.
double roundTo(double v, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

json::Value stringsJSON(const std::vector<std::string>& v) { return v.empty() ? json::Value() : json::Value(v); }

// ---- adapters ----

json::Value adapterJSON(const Adapter& a) {
  json::Value v = json::Value::object();
  v["name"] = a.Name;
  v["desc"] = a.Desc;
  v["type"] = a.Type;
  v["ipv4"] = stringsJSON(a.IPv4);
  v["ipv6"] = stringsJSON(a.IPv6);
  v["gateway"] = a.Gateway;
  v["mac"] = a.MAC;
  v["speed_text"] = a.SpeedText;
  v["speed_mbps"] = a.SpeedMbps;
  v["connected"] = a.Connected;
  v["status"] = a.Status;
  return v;
}

json::Value routeJSON(const std::optional<RouteInfo>& r) {
  if (!r) return json::Value();
  json::Value v = json::Value::object();
  v["interface"] = r->Interface;
  v["gateway"] = r->Gateway;
  return v;
}

json::Value snapshotJSON(const NetSnapshot& s) {
  json::Value v = json::Value::object();
  json::Value list = json::Value::array();
  for (const Adapter& a : s.Adapters) list.push_back(adapterJSON(a));
  // An empty adapter list is written as null, not as an empty array, matching what stringsJSON
  // does for the address lists.
  v["adapters"] = s.Adapters.empty() ? json::Value() : list;
  v["default_route"] = routeJSON(s.DefaultRoute);
  v["dns"] = stringsJSON(s.DNS);
  v["generated_at"] = s.GeneratedAt;
  v["source"] = s.Source;
  // The key is present only when there is an error, so readers must treat its absence as success.
  if (!s.Error.empty()) v["error"] = s.Error;
  return v;
}

// Matches words against name and description joined in lower case, and the first matching group
// wins, so the order of the tests is part of the rule. "vEthernet (WSL)" also contains "ethernet"
// and reads as 虚拟 only because the virtual words are tried before the wired ones.
std::string classifyAdapter(std::string_view name, std::string_view desc) {
  std::string s = ToLowerASCII(std::string(name) + " " + std::string(desc));
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(s, w)) return true;
    return false;
  };
  if (any({"loopback", "回环"})) return "回环";
  // Must come before the wireless test, whose "wi-fi" would otherwise claim these virtual
  // adapters.
  if (any({"wi-fi direct"})) return "虚拟";
  if (any({"wlan", "wi-fi", "wifi", "wireless", "无线"})) return "无线";
  if (any({"vmware", "virtualbox", "hyper-v", "vethernet", "virtual", "tap", "vpn"})) return "虚拟";
  if (any({"ethernet", "以太网", "gbe", "2.5g", "realtek", "i219", "i225", "i226"})) return "有线";
  return "其他";
}

std::string speedText(double mbps) {
  if (mbps <= 0) return "未知";
  if (mbps >= 1000) return Format("%.1f Gbps", mbps / 1000);
  return Format("%.1f Mbps", mbps);
}

std::pair<uint32_t, std::string> bestDefaultRoute(const std::vector<RouteRow>& rows) {
  uint32_t bestMetric = UINT32_MAX;
  const RouteRow* best = nullptr;
  for (const RouteRow& r : rows) {
    // Only a row with both destination and mask zero is a default route, and one without a next
    // hop has no gateway to show.
    if (r.dest != 0 || r.mask != 0 || r.nextHop == 0) continue;
    // The strict comparison keeps the earlier row when two metrics are equal.
    if (r.metric < bestMetric) {
      bestMetric = r.metric;
      best = &r;
    }
  }
  if (!best) return {0, ""};
  // The table holds addresses in network byte order: the first byte lowest.
  uint8_t b[4] = {uint8_t(best->nextHop), uint8_t(best->nextHop >> 8), uint8_t(best->nextHop >> 16),
                  uint8_t(best->nextHop >> 24)};
  // A next hop held as 0x0101A8C0 splits into C0, A8, 01, 01 and reads 192.168.1.1.
  return {best->ifIndex, ipv4Text(b)};
}

// Appends to the snapshot it is given and leaves its time and source alone. The route arguments
// are a pair as bestDefaultRoute returns it: the index picks the adapter that gets the gateway,
// and that gateway later leads back to the adapter's name for the default route.
void buildSnapshot(NetSnapshot& s, const std::vector<RawAdapter>& raw, uint32_t routeIf, const std::string& routeGw) {
  for (const RawAdapter& r : raw) {
    Adapter a;
    a.Name = r.friendlyName.empty() ? r.description : r.friendlyName;
    a.Desc = r.description;
    a.Connected = r.up;
    a.Status = r.up ? "已连接" : "未连接";
    // The system's type number decides first and the words are only a fallback. A virtual adapter
    // that reports type 6 therefore reads as 以太网, whatever its name says.
    switch (r.ifType) {
      case 6: a.Type = "以太网"; break;
      case 23: a.Type = "拨号"; break;
      case 24: a.Type = "环回"; break;
      case 71: a.Type = "无线"; break;
      case 131: a.Type = "隧道"; break;
      case 243:
      case 244: a.Type = "移动网络"; break;
      default: a.Type = classifyAdapter(a.Name, a.Desc);
    }
    // At most eight bytes are shown, each as two upper-case digits: 00, 1A, 2B gives "00:1A:2B".
    // An adapter without a hardware address keeps an empty text.
    for (size_t i = 0; i < r.mac.size() && i < 8; i++) {
      char t[4];
      std::snprintf(t, sizeof t, "%02X", r.mac[i]);
      if (i) a.MAC += ':';
      a.MAC += t;
    }
    for (const std::string& ip : r.unicast) {
      // Unspecified addresses say nothing about the adapter and are dropped. A colon then tells
      // the family, so an IPv4-mapped address already in dotted form lands in the IPv4 list.
      if (ip.empty() || ip == "0.0.0.0" || ip == "::") continue;
      (ip.find(':') != std::string::npos ? a.IPv6 : a.IPv4).push_back(ip);
    }
    // Servers from all adapters share one list without duplicates, in the order first met. This
    // follows the system's adapter order, since the sort comes later.
    for (const std::string& d : r.dns)
      if (!d.empty() && std::find(s.DNS.begin(), s.DNS.end(), d) == s.DNS.end()) s.DNS.push_back(d);
    // A zero speed or one above 10^12 bit/s is treated as unknown, and SpeedMbps stays 0.
    // Otherwise 1000000000 bit/s becomes 1000.0 Mbps and reads "1.0 Gbps".
    if (r.speedBps > 0 && r.speedBps <= 1000000000000ULL) {
      a.SpeedMbps = roundTo(double(r.speedBps) / 1e6, 1);
      a.SpeedText = speedText(a.SpeedMbps);
    } else {
      a.SpeedText = "未知";
    }
    // Index 0 means no route was found, so it must not match an adapter whose own index is 0.
    if (!routeGw.empty() && routeIf != 0 && routeIf == r.ifIndex) a.Gateway = routeGw;
    s.Adapters.push_back(std::move(a));
  }
  // Connected adapters come first, then names in byte order; equal ones keep the system's order.
  std::stable_sort(s.Adapters.begin(), s.Adapters.end(), [](const Adapter& x, const Adapter& y) {
    if (x.Connected != y.Connected) return x.Connected;
    return x.Name < y.Name;
  });
  // A known gateway gives a default route even when no adapter carries it; the interface name is
  // then empty and the Markdown report shows "-".
  if (!routeGw.empty()) {
    RouteInfo ri{"", routeGw};
    for (const Adapter& a : s.Adapters)
      if (a.Gateway == routeGw) {
        ri.Interface = a.Name;
        break;
      }
    s.DefaultRoute = ri;
  }
  // Written only when the list is empty, so an error the caller stored earlier survives whenever
  // adapters were read.
  if (s.Adapters.empty()) s.Error = "没有读取到任何网卡，请检查系统网络服务";
}

// ---- listening ports ----

std::string PortEntry::String() const { return Format("%d/%s %s pid=%d", Port, Proto, Process, PID); }

json::Value portEntryJSON(const PortEntry& e) {
  json::Value v = json::Value::object();
  v["proto"] = e.Proto;
  v["local_addr"] = e.LocalAddr;
  v["port"] = e.Port;
  v["pid"] = e.PID;
  v["process"] = e.Process;
  v["exe"] = e.Exe;
  v["can_kill"] = e.CanKill;
  v["is_self"] = e.IsSelf;
  if (!e.Note.empty()) v["note"] = e.Note;
  return v;
}

json::Value portReportJSON(const PortReport& r) {
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["filter"] = r.Filter;
  v["count"] = r.Count;
  // Absent entries and an empty list differ in the output: the first gives null, the second an
  // empty array.
  if (r.Entries) {
    json::Value list = json::Value::array();
    for (const PortEntry& e : *r.Entries) list.push_back(portEntryJSON(e));
    v["entries"] = list;
  } else {
    v["entries"] = json::Value();
  }
  v["generated_at"] = r.GeneratedAt;
  if (!r.Error.empty()) v["error"] = r.Error;
  return v;
}

std::vector<PortRow> parsePortTable(std::string_view bytes, bool v6, bool udp) {
  // Row sizes and the offsets of address, port and PID in the four layouts.
  struct Layout {
    size_t size, addr, port, pid;
  };
  static const Layout layouts[2][2] = {{{24, 4, 8, 20}, {12, 0, 4, 8}}, {{56, 0, 20, 52}, {28, 0, 20, 24}}};
  // The two flags index the layouts directly. For IPv4 TCP, the second row starts at 4 + 24 = 28,
  // with its port at 36 and its PID at 48.
  const Layout& l = layouts[v6][udp];
  // Builds a little-endian value byte by byte, so the row needs no alignment. The casts to
  // unsigned keep bytes above 0x7F from spreading their sign. It does no bounds check; callers
  // must make sure four bytes are there.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  std::vector<PortRow> rows;
  if (bytes.size() < 4) return rows;
  uint32_t n = u32(0);
  const size_t base = 4;
  for (uint32_t i = 0; i < n; i++) {
    size_t at = base + size_t(i) * l.size;
    // The whole row must fit before any field is read, so a count larger than the buffer yields
    // just the complete rows.
    if (at + l.size > bytes.size()) break;
    PortRow r;
    r.proto = udp ? "UDP" : "TCP";
    const uint8_t* a = reinterpret_cast<const uint8_t*>(bytes.data() + at + l.addr);
    r.addr = v6 ? ipv6Text(a) : ipv4Text(a);
    uint32_t p = u32(at + l.port);
    // The port sits in network byte order in the low two bytes and the upper half is ignored. Port
    // 443 is stored as 01 BB, read as 0xBB01, and swapped back to 0x01BB.
    r.port = int(((p & 0xff) << 8) | ((p >> 8) & 0xff));
    r.pid = u32(at + l.pid);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Returns 0 on failure and writes *err only then, so callers pass in an empty text. Signs and
// spaces are refused, leading zeros are accepted ("0080" is 80), and empty input ends in the
// message for zero.
int parsePort(std::string_view text, std::string* err) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      *err = Format("端口 %q 不合法（应为 1-65535 的整数）", text);
      return 0;
    }
    v = v * 10 + (c - '0');
    // Checked after every digit, which stops a long run of digits before the value can overflow.
    if (v >= 65536) {
      *err = Format("端口 %q 超出范围（1-65535）", text);
      return 0;
    }
  }
  if (v == 0) {
    *err = "端口不能为 0，请输入 1-65535";
    return 0;
  }
  return int(v);
}

std::string portFilter(std::string_view text, std::string* err) {
  std::string f = ToLowerASCII(TrimSpace(text));
  if (f.empty() || f == "all" || f == "全部" || f == "所有") return "all";
  int p = parsePort(f, err);
  // Success is judged by *err alone, so it must be empty on entry. The number is written afresh,
  // turning " 0443 " into "443"; a bad filter returns an empty text.
  return err->empty() ? std::to_string(p) : "";
}

std::vector<PortEntry> buildPortEntries(const std::vector<PortRow>& rows, int filterPort,
                                        const std::function<ProcInfo(uint32_t)>& info,
                                        const std::function<bool(uint32_t)>& canTerminate) {
  std::vector<PortEntry> out;
  std::set<std::tuple<std::string, std::string, int, uint32_t>> seen;
  for (const PortRow& r : rows) {
    // A filter of 0 means every port, which is unambiguous because rows with port 0 are dropped
    // anyway.
    if (r.port == 0 || (filterPort && r.port != filterPort)) continue;
    // Only rows equal in all four fields are duplicates; the same port on another address or under
    // another PID stays.
    if (!seen.insert({r.proto, r.addr, r.port, r.pid}).second) continue;
    PortEntry e;
    e.Proto = r.proto;
    e.LocalAddr = r.addr;
    e.Port = r.port;
    e.PID = r.pid;
    ProcInfo pi = info(r.pid);
    e.Process = pi.name;
    e.Exe = pi.exe;
    e.IsSelf = pi.self;
    // The order of these cases matters: this tool's own process and PIDs 0 and 4 keep CanKill
    // false without canTerminate being asked. Every entry that cannot be ended carries a note
    // saying why.
    if (pi.self) {
      e.Note = "本工具自身进程，禁止结束";
    } else if (r.pid == 0 || r.pid == 4) {
      e.Note = "系统关键进程，禁止结束";
    } else {
      e.CanKill = canTerminate(r.pid);
      if (!e.CanKill) e.Note = "权限不足，请以管理员身份重启本工具";
    }
    out.push_back(std::move(e));
  }
  // PID is not part of the key, so entries equal in port, protocol and address keep their table
  // order.
  std::stable_sort(out.begin(), out.end(), [](const PortEntry& a, const PortEntry& b) {
    return std::tie(a.Port, a.Proto, a.LocalAddr) < std::tie(b.Port, b.Proto, b.LocalAddr);
  });
  return out;
}

// ---- speed ----

json::Value speedJSON(const SpeedResult& r) {
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["url"] = r.URL;
  v["bytes"] = r.Bytes;
  v["seconds"] = r.Seconds;
  v["mbps"] = r.Mbps;
  v["status"] = r.Status;
  v["detail"] = r.Detail;
  v["tested_at"] = r.TestedAt;
  return v;
}

// Units are powers of 1024: 1536 gives "1.5 KB" and 1048576 gives "1.00 MB". MB is the remaining
// case, so the GB test has to come before it.
std::string formatBytes(int64_t n) {
  if (n < 1024) return Format("%d B", n);
  if (n < 1048576) return Format("%.1f KB", double(n) / 1024);
  if (n >= 1073741824) return Format("%.2f GB", double(n) / 1073741824);
  return Format("%.2f MB", double(n) / 1048576);
}

// Keeps a value inside one table cell: a bar would start a new column and a line feed would end
// the row. Dropping the carriage return makes a CRLF one space, and a cell left empty shows "-".
std::string mdCell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += "\\|";
    else if (c == '\r') continue;
    else if (c == '\n') out += ' ';
    else out += c;
  }
  return out.empty() ? "-" : out;
}

Error speedAddressProblem(std::string_view url, std::string* detail) {
  if (url.empty()) {
    *detail = "请填写 http/https 地址，或使用本机回环自测地址";
    return "未配置测试地址";
  }
  std::string scheme;
  std::string host = urlHost(url, &scheme);
  if (host.empty() || (scheme != "http" && scheme != "https")) {
    *detail = "仅支持 http:// 或 https:// 开头的地址";
    return "测试地址不合法";
  }
  return {};
}

// Fills the figures and wording only; address and test time are the caller's. An empty download
// returns early, leaving OK and Mbps as they came in.
void finishSpeed(SpeedResult& r, int64_t bytes, double seconds) {
  r.Bytes = bytes;
  r.Seconds = roundTo(seconds, 3);
  if (bytes == 0) {
    r.Status = "下载内容为空";
    r.Detail = "测试地址返回 0 字节，无法计算速率";
    return;
  }
  // A body faster than the clock can tell still gets a finite rate.
  double s = std::max(seconds, 1e-6);
  // Uses the unrounded time and decimal megabits: 12500000 bytes in 1 second are 100000000 bits,
  // or 100 Mbps.
  r.Mbps = roundTo(double(bytes) * 8 / s / 1e6, 2);
  r.OK = true;
  r.Status = "测速完成";
  r.Detail = Format("下载 %s，用时 %.3f 秒，平均 %.2f Mbps", formatBytes(bytes), seconds, r.Mbps);
}

// ---- report ----

json::Value reportJSON(const ReportBundle& b) {
  json::Value v = json::Value::object();
  v["generated_at"] = b.GeneratedAt;
  v["host"] = b.Host;
  v["user"] = b.User;
  v["os"] = b.OS;
  v["admin"] = b.Admin;
  v["api_port"] = b.APIPort;
  v["version"] = b.Version;
  v["network"] = snapshotJSON(b.Network);
  // Parts that were not run leave no key at all, while the network part is always written.
  if (b.Diag) v["diag"] = diagJSON(*b.Diag);
  if (b.Ports) v["ports"] = portReportJSON(*b.Ports);
  if (b.Speed) v["speed"] = speedJSON(*b.Speed);
  if (!b.Notes.empty()) v["notes"] = b.Notes;
  return v;
}

namespace {

// The report grows a line at a time, each section from its own part.
struct mdLines {
  std::string m;
  // An empty text gives a blank line, which Markdown needs to separate lists, tables and
  // paragraphs.
  void line(const std::string& s) { m += s + "\n"; }
};

void mdHeader(mdLines& o, const ReportBundle& b) {
  o.line("# 禾岫网络体检报告");
  o.line("");
  o.line("- 生成时间：" + b.GeneratedAt);
  o.line("- 主机：" + b.Host + " / 用户：" + b.User);
  o.line("- 系统：" + b.OS + "（管理员：" + (b.Admin ? "是" : "否") + "）");
  o.line(Format("- 工具版本：%s（HTTP API 端口 %d）", b.Version, b.APIPort));
  o.line("");
}

void mdNetwork(mdLines& o, const NetSnapshot& n) {
  o.line("## 本机网络概览");
  o.line("");
  if (!n.Adapters.empty()) {
    // The heading, the dashes below it and each row must keep the same eight columns, or the table
    // breaks.
    o.line("| 网卡 | 类型 | 状态 | IPv4 | IPv6 | 网关 | MAC | 速率 |");
    o.line("|---|---|---|---|---|---|---|---|");
    for (const Adapter& a : n.Adapters)
      o.line("| " + mdCell(a.Name) + " | " + mdCell(a.Type) + " | " + mdCell(a.Status) + " | " +
             mdCell(joinOr(a.IPv4, "-")) + " | " + mdCell(joinOr(a.IPv6, "-")) + " | " + mdCell(orDash(a.Gateway)) +
             " | " + mdCell(orDash(a.MAC)) + " | " + mdCell(a.SpeedText) + " |");
    o.line("");
  } else {
    o.line("_未读取到网卡信息_");
    o.line("");
  }
  if (n.DefaultRoute)
    o.line("- 默认路由：" + n.DefaultRoute->Gateway + "（网卡 " + orDash(n.DefaultRoute->Interface) + "）");
  else o.line("- 默认路由：未检测到");
  o.line("- DNS 服务器：" + joinOr(n.DNS, "未检测到"));
  o.line("");
  if (!n.Error.empty()) {
    o.line("> 系统网络信息补充失败：" + n.Error);
    o.line("");
  }
}

void mdDiag(mdLines& o, const DiagReport& d) {
  o.line("## 连通性诊断");
  o.line("");
  o.line("- 目标：" + d.Target);
  o.line("- 端口：" + portsText(d.Ports));
  o.line("- 结论：**" + d.Attribution + "**");
  o.line("- 建议：" + d.Suggestion);
  o.line("");
  o.line("| 步骤 | 结果 | 耗时 | 详情 |");
  o.line("|---|---|---|---|");
  for (const DiagStep& s : d.Steps)
    o.line(Format("| %s | %s | %d ms | %s |", mdCell(s.Step), mdCell(s.Headline), s.Ms, mdCell(s.Detail)));
  o.line("");
}

void mdPorts(mdLines& o, const PortReport& p) {
  o.line("## 端口占用");
  o.line("");
  o.line(Format("- 查询条件：%s（共 %d 条）", p.Filter, p.Count));
  o.line("");
  // The count is the caller's figure, not the list's size, and a table appears only when it is
  // positive and entries are present.
  if (p.Count > 0 && p.Entries) {
    o.line("| 端口 | 协议 | 本地地址 | PID | 进程 | 可结束 | 程序路径 |");
    o.line("|---|---|---|---|---|---|---|");
    for (const PortEntry& e : *p.Entries)
      o.line(Format("| %d | %s | %s | %d | %s | %s | %s |", e.Port, e.Proto, mdCell(e.LocalAddr), e.PID,
                    mdCell(orDash(TrimSpace(e.Process))), e.CanKill && !e.IsSelf ? "是" : "否", mdCell(orDash(e.Exe))));
    o.line("");
  }
}

void mdSpeed(mdLines& o, const SpeedResult& s) {
  o.line("## 速度实测");
  o.line("");
  o.line("- 地址：" + s.URL);
  o.line("- 结果：" + s.Status);
  // The figures mean something only after a successful test; otherwise the detail is printed as
  // the reason.
  if (s.OK) o.line(Format("- 下载：%s / %.3f 秒 / **%.2f Mbps**", formatBytes(s.Bytes), s.Seconds, s.Mbps));
  else o.line("- 原因：" + s.Detail);
  o.line("");
}

void mdNotes(mdLines& o, const std::vector<std::string>& notes) {
  o.line("## 说明");
  o.line("");
  for (const std::string& n : notes) o.line("- " + n);
}

void mdFooter(mdLines& o) {
  // The notes section ends without a blank line, so this one keeps "---" a rule and not a heading
  // mark for the text above.
  o.line("");
  o.line("---");
  o.line("由「禾岫网络体检（hx-net）」生成；所有结果均来自本机实时探测。");
}

}  // namespace

// Header, network and footer always appear; the other sections depend on what the bundle holds,
// and their order here is the order in the report.
std::string ReportBundle::ToMarkdown() const {
  mdLines o;
  mdHeader(o, *this);
  mdNetwork(o, Network);
  if (Diag) mdDiag(o, *Diag);
  if (Ports) mdPorts(o, *Ports);
  if (Speed) mdSpeed(o, *Speed);
  if (!Notes.empty()) mdNotes(o, Notes);
  mdFooter(o);
  return o.m;
}

}  // namespace hx::net
