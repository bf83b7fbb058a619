// Tables for hx-net's pure rules: settings codec, wording, port lists,
// addresses, the diagnosis verdict, snapshot and port-report assembly, byte
// counts and the Markdown report.
#include <gtest/gtest.h>

#include <deque>

#include "netcore.h"

namespace hx::net {
namespace {

// Rows pair a file's bytes with the settings it must give and whether an error is reported. A
// leading BOM is skipped, keys match in either case, unknown keys are ignored, and a missing or
// null field keeps its default. Port 0 and a blank address or port list fall back, yet " 80 "
// keeps its spaces and an empty last_target stays empty. With api_port 30000 the default speed
// address still says 28820, because the defaults come from the port argument. One field of the
// wrong type discards the whole file, "kept?" included.
TEST(Config, DecodeMendsAndKeepsFields) {
  struct Case {
    const char* file;
    Config want;
    bool bad;
  } cases[] = {
      {"\xEF\xBB\xBF{\"last_target\":\"a.example\"}",
       {28820, "http://127.0.0.1:28820/api/selftest", "443,80,22", "a.example", ""},
       false},
      {"{\"api_port\":0}", defaultConfig(28820), false},
      {"{\"api_port\":30000,\"speed_url\":\" \"}",
       {30000, "http://127.0.0.1:28820/api/selftest", "443,80,22", kDefaultTarget, ""},
       false},
      {"{\"default_ports\":\"   \"}", defaultConfig(28820), false},
      {"{\"default_ports\":\" 80 \",\"last_target\":\"\"}",
       {28820, "http://127.0.0.1:28820/api/selftest", " 80 ", "", ""},
       false},
      {"{\"API_PORT\":31000,\"Last_Port\":\"8080\",\"other\":1}",
       {31000, "http://127.0.0.1:28820/api/selftest", "443,80,22", kDefaultTarget, "8080"},
       false},
      {"{\"speed_url\":null}", defaultConfig(28820), false},
      {"{\"api_port\":\"x\",\"last_target\":\"kept?\"}", defaultConfig(28820), true},
      {"not json", defaultConfig(28820), true},
      {"[1]", defaultConfig(28820), true},
      {"", defaultConfig(28820), true},
  };
  for (const Case& c : cases) {
    std::string err;
    Config got = decodeConfig(c.file, 28820, &err);
    EXPECT_EQ(!err.empty(), c.bad) << c.file;
    // Comparing the encoded texts covers all five fields in one check and prints both sides when
    // they differ.
    EXPECT_EQ(encodeConfig(got), encodeConfig(c.want)) << c.file;
  }
}

TEST(Config, EncodeOrderAndEscapes) {
  Config c = defaultConfig(28820);
  c.LastTarget = "a<b>&c";
  EXPECT_EQ(encodeConfig(c),
            "{\n  \"api_port\": 28820,\n  \"speed_url\": \"http://127.0.0.1:28820/api/selftest\",\n"
            "  \"default_ports\": \"443,80,22\",\n  \"last_target\": \"a\\u003cb\\u003e\\u0026c\",\n"
            "  \"last_port\": \"\"\n}\n");
}

// The second value of an Error is the system code. "gone" with code 2 shows that the code alone
// can choose the wording, while the first rows carry no code and are recognised by a part of their
// text. Unknown text is kept behind "操作失败：", and an empty error gives an empty string, so callers
// can test the result for emptiness.
TEST(CnErr, Rules) {
  struct Case {
    Error e;
    const char* want;
  } cases[] = {
      {Error{"dial tcp: i/o timeout"}, "操作超时，目标无响应"},
      {Error{"No connection could be made because the target machine actively refused it."},
       "连接被拒绝，端口没有服务监听"},
      {Error{"lookup x: no such host"}, "域名无法解析"},
      {Error{"connect: Network is unreachable"}, "网络不可达"},
      {Error{"An existing connection was forcibly closed"}, "连接被对方重置"},
      {Error{"Access is denied.", 5}, "权限不足，请以管理员身份重启本工具"},
      {Error{"gone", 2}, "文件不存在或无法访问"},
      {Error{"Weird Thing"}, "操作失败：Weird Thing"},
      {Error{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cnErr(c.e), c.want) << c.e.text();
}

// Month, day, hour and minute are single digits here, so a missing zero pad in any of the three
// formats shows up.
TEST(Time, Texts) {
  LocalTime t{2024, 3, 7, 9, 5, 31};
  EXPECT_EQ(timeText(t), "2024-03-07 09:05:31");
  EXPECT_EQ(dayStamp(t), "20240307");
  EXPECT_EQ(fileStamp(t), "20240307-090531");
}

// Separators are the ASCII and full-width commas, the Chinese enumeration comma, the bar, the
// ASCII semicolon and the space. The full-width semicolon and the tab do not split, so they end up
// inside a refused item. Because spaces split first, " 3 - 5 " becomes three items and the lone
// "-" fails as a range. "+80, 80,81" gives 80 and 81, since duplicates are dropped. "1-8,9" passes
// the range check but fails on the total of 9. An error leaves the list empty.
TEST(PortList, Parses) {
  struct Case {
    const char* in;
    std::vector<int> want;
    const char* err;
  } cases[] = {
      {"80,443，8080、22|21;25 53", {80, 443, 8080, 22, 21, 25, 53}, ""},
      {"  ", {}, ""},
      {"1-8", {1, 2, 3, 4, 5, 6, 7, 8}, ""},
      {"+80, 80,81", {80, 81}, ""},
      {" 3 - 5 ", {}, "端口范围 \"-\" 不合法（仅支持 1-65535，单次最多 8 个）"},
      {"1-9", {}, "端口范围 \"1-9\" 不合法（仅支持 1-65535，单次最多 8 个）"},
      {"8-1", {}, "端口范围 \"8-1\" 不合法（仅支持 1-65535，单次最多 8 个）"},
      {"0-3", {}, "端口范围 \"0-3\" 不合法（仅支持 1-65535，单次最多 8 个）"},
      {"65535-65536", {}, "端口范围 \"65535-65536\" 不合法（仅支持 1-65535，单次最多 8 个）"},
      {"1-8,9", {}, "一次最多诊断 8 个端口（当前 9 个）"},
      {"http", {}, "端口 \"http\" 不合法（应为 1-65535 的整数）"},
      {"70000", {}, "端口 \"70000\" 不合法（应为 1-65535 的整数）"},
      {"80；81", {}, "端口 \"80；81\" 不合法（应为 1-65535 的整数）"},
      {"80\t81", {}, "端口 \"80\\t81\" 不合法（应为 1-65535 的整数）"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(ParsePortList(c.in, &err), c.want) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
  }
  EXPECT_EQ(portsText({443, 80, 22}), "443, 80, 22");
  EXPECT_EQ(portsText({}), "-");
  // The ports given win. With none given, the default text is parsed, and if that text is refused
  // too, the fixed 443, 80 and 22 are used.
  EXPECT_EQ(portsOrDefaults({}, "8080, 9090"), (std::vector<int>{8080, 9090}));
  EXPECT_EQ(portsOrDefaults({}, "oops"), (std::vector<int>{443, 80, 22}));
  EXPECT_EQ(portsOrDefaults({7}, "8080"), (std::vector<int>{7}));
}

// An accepted literal comes back in its canonical form, and an empty result means "not a literal".
// An IPv4-mapped address turns into plain IPv4 with the v4 flag set. Of two equally long zero runs
// the first is shortened, so 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1. Three octets, a
// leading zero and a second "::" are refused.
TEST(Address, LiteralsAndTargets) {
  struct Case {
    const char* in;
    const char* lit;
    bool v4;
  } lits[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"::1", "::1", false},
      {"::ffff:10.0.0.1", "10.0.0.1", true},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", false},
      {"fe80::1:2", "fe80::1:2", false},
      {"1.2.3", "", false},
      {"01.2.3.4", "", false},
      {"localhost", "", false},
      {"1::2::3", "", false},
      {"::", "::", false},
  };
  for (const Case& c : lits) {
    bool v4 = false;
    EXPECT_EQ(ipLiteral(c.in, &v4), c.lit) << c.in;
    // The flag is compared only for accepted literals; for the refused ones this table says
    // nothing about it.
    if (*c.lit) EXPECT_EQ(v4, c.v4) << c.in;
  }
  // Spaces, scheme, user part, port, path and query are removed in one go, and an IPv6 host also
  // loses its brackets.
  EXPECT_EQ(normalizeTarget(" https://user@example.com:8443/path?q=1 "), "example.com");
  EXPECT_EQ(normalizeTarget("http://[::1]:80/"), "::1");
  EXPECT_EQ(normalizeTarget("[::1]"), "::1");
  EXPECT_EQ(normalizeTarget("localhost"), "localhost");
}

// Probes that answer from scripts, so every row of the verdict is reached.
struct Script {
  ResolveResult resolve;
  PingResult ping;
  // Each dial takes one result from the front, so a test must queue at least one per port it
  // expects to be dialed; front() on an empty deque is undefined behaviour.
  std::deque<DialResult> dials;
  // The host:port texts in the order they were dialed, so a test can check both the address form
  // and that nothing was dialed.
  std::vector<std::string> dialed;
  // The probes capture this, so the Script must stay where it is and outlive the DiagProbes made
  // from it.
  DiagProbes probes() {
    DiagProbes p;
    p.resolve = [this](const std::string&) { return resolve; };
    p.ping = [this](const std::string&, int count, int) {
      PingResult r = ping;
      // Sent follows the count the caller asked for, so a test sets just the received count and
      // the loss.
      r.sent = count;
      return r;
    };
    p.dial = [this](const std::string& hp, int) {
      dialed.push_back(hp);
      DialResult d = dials.front();
      dials.pop_front();
      return d;
    };
    p.now = [] { return std::string("2024-03-07 09:05:31"); };
    return p;
  }
};

DialResult okDial() { return DialResult{true, {}, 1}; }
// 10061 is the Windows Sockets code for a refused connection and 10054 the one for a reset. The
// timeout result has code 0 and is marked by its kind instead.
DialResult refusedDial() { return DialResult{false, Error{"connectex: refused", 10061}, 1}; }
DialResult timeoutDial() { return DialResult{false, Error{"dial tcp: i/o timeout", 0, ErrorKind::Timeout}, 2200}; }
DialResult resetDial() { return DialResult{false, Error{"connection reset by peer", 10054}, 1}; }

// Four echoes and two ports are combined. One lost echo is enough to turn "ok" into "warn". With
// an open port and no echo at all, the ICMP wording takes the place of the partial-ports wording.
// When no port opens, a timeout outranks a refusal and a refusal outranks a reset; resets alone
// give no conclusion.
TEST(Diag, Verdicts) {
  struct Case {
    int answered;
    std::vector<DialResult> dials;
    const char* overall;
    const char* attribution;
  } cases[] = {
      {4, {okDial(), okDial()}, "ok", "连通正常"},
      {3, {okDial(), okDial()}, "warn", "部分端口可达，存在不通的端口"},
      {4, {okDial(), refusedDial()}, "warn", "部分端口可达，存在不通的端口"},
      {0, {okDial(), refusedDial()}, "warn", "TCP 可达，但 ICMP Ping 无响应（目标可能禁 Ping 或防火墙拦截 ICMP）"},
      {4, {refusedDial(), refusedDial()}, "fail", "目标可达，但端口被拒绝（没有服务监听）"},
      {4, {refusedDial(), timeoutDial()}, "fail", "目标不可达：TCP 连接全部超时"},
      {4, {resetDial(), resetDial()}, "fail", "诊断未能得出结论"},
      {4, {refusedDial(), resetDial()}, "fail", "目标可达，但端口被拒绝（没有服务监听）"},
  };
  for (const Case& c : cases) {
    Script s;
    s.ping.received = c.answered;
    // Each of the four echoes is worth 25 percent, so 3 answers give a loss of 25.
    s.ping.lossPct = (4 - c.answered) * 25.0;
    s.dials.assign(c.dials.begin(), c.dials.end());
    std::string err;
    auto r = RunDiagWith(s.probes(), "10.1.2.3", {80, 81}, 4, &err);
    ASSERT_TRUE(r) << err;
    EXPECT_EQ(r->Overall, c.overall) << c.attribution;
    EXPECT_EQ(r->Attribution, c.attribution);
    // Four steps are the address step, the echo step and one step for each of the two ports, which
    // puts "TCP 80" at index 2.
    ASSERT_EQ(r->Steps.size(), 4u);
    EXPECT_EQ(r->Steps[1].Level, c.answered == 4 ? "ok" : "warn");
    EXPECT_EQ(r->Steps[2].Step, "TCP 80");
  }
}

// Three runs follow a name that resolves, an IPv6 literal and a name that does not exist. In the
// first, the 8443 in the typed URL is dropped and the port argument 443 is dialed. Six addresses
// come back, but the detail text lists four and then the total.
TEST(Diag, StepsAndTargets) {
  Script s;
  s.resolve.addrs = {"10.0.0.1", "::1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
  s.resolve.ms = 7;
  s.ping.received = 4;
  s.dials = {okDial()};
  std::string err;
  auto r = RunDiagWith(s.probes(), "http://svc.example:8443/x", {443}, 4, &err);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Target, "svc.example");
  EXPECT_EQ(r->Ports, std::vector<int>{443});
  EXPECT_EQ(r->ResolvedIP, "10.0.0.1");
  EXPECT_EQ(r->Steps[0].Headline, "成功 · 7 ms");
  EXPECT_EQ(r->Steps[0].Detail, "svc.example → 10.0.0.1, ::1, 10.0.0.2, 10.0.0.3 等 6 个地址");
  EXPECT_EQ(r->Steps[2].Detail, "10.0.0.1:443 握手成功，目标端口有服务监听");

  // An IPv6 literal: no lookup, no echo, the address in brackets.
  Script v6;
  // No ports are passed below, so the three defaults are dialed and three results must be queued.
  v6.dials = {refusedDial(), refusedDial(), refusedDial()};
  r = RunDiagWith(v6.probes(), "[::1]", {}, 0, &err);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Target, "::1");
  EXPECT_EQ(r->Ports, (std::vector<int>{443, 80, 22}));
  EXPECT_EQ(r->Steps[0].Headline, "目标为 IP，无需解析");
  EXPECT_EQ(r->Steps[1].Headline, "跳过：缺少 IPv4 地址");
  EXPECT_EQ(v6.dialed[0], "[::1]:443");
  EXPECT_EQ(r->Steps[2].Detail, "目标主机可达，但 443 端口没有服务监听（连接被拒绝）");

  // A name that does not exist: one step and the DNS verdict.
  Script nx;
  nx.resolve.err = Error{"lookup x: no such host", 11001, ErrorKind::NotFound};
  r = RunDiagWith(nx.probes(), "nope.invalid", {80}, 4, &err);
  ASSERT_TRUE(r);
  // A failed lookup ends the run after its own step. The script holds no dial results, so going on
  // to a dial would read an empty queue.
  ASSERT_EQ(r->Steps.size(), 1u);
  EXPECT_EQ(r->Steps[0].Headline, "域名不存在（NXDOMAIN）");
  EXPECT_EQ(r->Overall, "fail");
  EXPECT_EQ(r->Attribution, "DNS 解析失败：域名没有解析到任何地址");
  EXPECT_TRUE(nx.dialed.empty());
  // The key is left out of the JSON when nothing was resolved, instead of being written as an
  // empty string.
  EXPECT_EQ(diagJSON(*r).count("resolved_ip"), 0u);

  // A blank target yields no report at all, with the reason in err. That differs from a failed
  // diagnosis, which is a report whose verdict is "fail".
  EXPECT_FALSE(RunDiagWith(nx.probes(), "  ", {}, 4, &err));
  EXPECT_EQ(err, "目标不能为空，请填写域名或 IP");
}

// A code, an error kind, or a piece of English or Chinese system text can each be enough to
// classify an error. The rows with the texts "whatever" and "x" prove that the text is not needed
// when the code or kind is known.
TEST(Diag, DialErrorWording) {
  Error timeout{"x", 0, ErrorKind::Timeout};
  struct Case {
    Error e;
    const char* head;
  } cases[] = {
      {Error{"whatever", 10061}, "端口拒绝"},
      {Error{"由于目标计算机积极拒绝，无法连接。"}, "端口拒绝"},
      {timeout, "连接超时"},
      {Error{"x", 10065}, "目标不可达"},
      {Error{"lookup: no such host"}, "域名解析失败"},
      {Error{"An existing connection was forcibly closed by the remote host."}, "连接被重置"},
      {Error{"odd"}, "连接失败"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyDialErr(c.e, 80).first, c.head) << c.e.text();
  // An unrecognised error keeps its own text in the detail, behind the general failure wording.
  EXPECT_EQ(classifyDialErr(Error{"odd"}, 80).second, "操作失败：odd");
}

// The virtual check must win over the others: the Wi-Fi Direct adapter also contains "Wi-Fi", and
// the TAP adapter is named like a wired one, yet both count as virtual. Speeds are in Mbps and
// change to Gbps at exactly 1000; 0 means unknown.
TEST(Adapters, ClassifyAndSpeed) {
  struct Case {
    const char* name;
    const char* desc;
    const char* kind;
  } cases[] = {
      {"Loopback Pseudo-Interface", "", "回环"}, {"x", "Microsoft Wi-Fi Direct Virtual Adapter", "虚拟"},
      {"WLAN", "Intel Wi-Fi 6", "无线"},         {"以太网", "TAP-Windows Adapter", "虚拟"},
      {"以太网 2", "Realtek PCIe GbE", "有线"},  {"eth0", "something", "其他"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyAdapter(c.name, c.desc), c.kind) << c.name;
  EXPECT_EQ(speedText(1000), "1.0 Gbps");
  EXPECT_EQ(speedText(999.9), "999.9 Mbps");
  EXPECT_EQ(speedText(0), "未知");
}

TEST(Adapters, SnapshotAssembly) {
  std::vector<RawAdapter> raw(4);
  raw[0] = {"zeta",       "Intel Ethernet", 6, true, {0x0a, 0x1b, 0x2c, 0, 0, 0xff}, {"10.0.0.5", "fe80::1"},
            {"10.0.0.1"}, 1000000000000ULL, 7};
  raw[1] = {"", "loop desc", 24, true, {}, {"0.0.0.0", "127.0.0.1", "::"}, {"10.0.0.1", "8.8.8.8"}, 0, 1};
  raw[2] = {"alpha", "off", 6, false, {}, {}, {}, 1000000000001ULL, 3};
  raw[3] = {"lo", "Software Loopback", 999, true, {}, {}, {}, 100000000, 9};
  NetSnapshot s;
  buildSnapshot(s, raw, 7, "10.0.0.1");
  ASSERT_EQ(s.Adapters.size(), 4u);
  EXPECT_EQ(s.Adapters[0].Name, "lo");
  EXPECT_EQ(s.Adapters[0].Type, "回环");
  EXPECT_EQ(s.Adapters[1].Name, "loop desc");
  EXPECT_EQ(s.Adapters[1].Type, "环回");
  EXPECT_EQ(s.Adapters[1].IPv4, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(s.Adapters[1].IPv6.empty());
  EXPECT_EQ(s.Adapters[2].Name, "zeta");
  EXPECT_EQ(s.Adapters[2].MAC, "0A:1B:2C:00:00:FF");
  // The raw speed is in bits per second: 1000000000000 becomes 1000.0 Gbps.
  EXPECT_EQ(s.Adapters[2].SpeedText, "1000.0 Gbps");
  EXPECT_EQ(s.Adapters[2].Gateway, "10.0.0.1");
  EXPECT_EQ(s.Adapters[3].Name, "alpha");
  EXPECT_EQ(s.Adapters[3].SpeedText, "未知");
  EXPECT_EQ(s.Adapters[3].Status, "未连接");
  EXPECT_EQ(s.DNS, (std::vector<std::string>{"10.0.0.1", "8.8.8.8"}));
  ASSERT_TRUE(s.DefaultRoute);
  EXPECT_EQ(s.DefaultRoute->Interface, "zeta");
  json::Value j = snapshotJSON(s);
  // An empty address list is written as null, not [], and the error key is absent when there is no
  // error. Readers of the JSON have to accept both.
  EXPECT_TRUE(j["adapters"][1]["ipv6"].is_null());
  EXPECT_EQ(j.count("error"), 0u);

  NetSnapshot empty;
  buildSnapshot(empty, {}, 0, "");
  EXPECT_EQ(empty.Error, "没有读取到任何网卡，请检查系统网络服务");
  EXPECT_TRUE(snapshotJSON(empty)["adapters"].is_null());
  EXPECT_TRUE(snapshotJSON(empty)["default_route"].is_null());
}

TEST(Adapters, DefaultRoutePick) {
  auto hop = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | b << 8 | c << 16 | uint32_t(d) << 24;
  };
  // Rows are destination, mask, next hop, interface and metric. Interface 6 has metric 1 but no
  // next hop, and interface 7 has metric 0 but a destination of its own, so neither counts.
  // Interfaces 4 and 5 tie at 25 and the earlier row wins.
  std::vector<RouteRow> rows = {
      {0, 0, hop(10, 0, 0, 1), 3, 35},
      {0, 0, hop(10, 0, 0, 2), 4, 25},
      {0, 0, hop(10, 0, 0, 3), 5, 25},
      {0, 0, 0, 6, 1},
      {hop(10, 0, 0, 0), hop(255, 0, 0, 0), hop(10, 0, 0, 9), 7, 0},
  };
  EXPECT_EQ(bestDefaultRoute(rows), (std::pair<uint32_t, std::string>{4, "10.0.0.2"}));
  // A route with the largest possible metric is not picked even when it is the only one; the
  // result is interface 0 and an empty hop.
  EXPECT_EQ(bestDefaultRoute({{0, 0, hop(1, 1, 1, 1), 2, UINT32_MAX}}), (std::pair<uint32_t, std::string>{0, ""}));
}

// Blank input and the words for "all" share one filter, and leading zeros are dropped so that
// "0080" equals "80". This parser refuses the sign in "+80", which ParsePortList accepts.
TEST(Ports, FilterText) {
  struct Case {
    const char* in;
    const char* filter;
    const char* err;
  } cases[] = {
      {" ALL ", "all", ""},
      {"全部", "all", ""},
      {"所有", "all", ""},
      {"", "all", ""},
      {"0080", "80", ""},
      {"0", "", "端口不能为 0，请输入 1-65535"},
      {"65536", "", "端口 \"65536\" 超出范围（1-65535）"},
      {"+80", "", "端口 \"+80\" 不合法（应为 1-65535 的整数）"},
      {"80a", "", "端口 \"80a\" 不合法（应为 1-65535 的整数）"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::string f = portFilter(c.in, &err);
    EXPECT_EQ(err, c.err) << c.in;
    if (!*c.err) EXPECT_EQ(f, c.filter) << c.in;
  }
}

// Lowest byte first, as the tables hold their numbers. The initializer list makes the string
// exactly four bytes long even when some of them are zero.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(Ports, TableBytes) {
  // Two IPv4 TCP rows (state, addr, port, remote addr, remote port, pid) and
  // a count that promises a third row the bytes do not hold.
  std::string t = le32(3);
  // The explicit length 4 matters, since a plain literal would end at its first zero byte. Ports
  // stand in network order in the first two bytes: 0x5000 is stored as 00 50, which reads as 80,
  // and 0xbb01 as 01 bb, which reads as 443.
  t += le32(2) + std::string("\x7f\x00\x00\x01", 4) + le32(0x5000) + le32(0) + le32(0) + le32(77);
  t += le32(2) + std::string(4, '\0') + le32(0xbb01) + le32(0) + le32(0) + le32(4);
  t += le32(2);
  auto rows = parsePortTable(t, false, false);
  // The count says 3, but after two full rows only four bytes remain, so the parser must go by the
  // bytes it has and not by the count alone.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].addr, "127.0.0.1");
  EXPECT_EQ(rows[0].port, 80);
  EXPECT_EQ(rows[0].pid, 77u);
  EXPECT_EQ(rows[1].port, 443);
  // One IPv6 UDP row: addr[16], scope, port, pid.
  std::string u = le32(1) + std::string(15, '\0') + "\x01" + le32(0) + le32(0x3500) + le32(9);
  auto urows = parsePortTable(u, true, true);
  ASSERT_EQ(urows.size(), 1u);
  EXPECT_EQ(urows[0].proto, "UDP");
  EXPECT_EQ(urows[0].addr, "::1");
  EXPECT_EQ(urows[0].port, 53);
}

TEST(Ports, EntriesGuardsAndOrder) {
  std::vector<PortRow> rows = {
      {"UDP", "::", 80, 50},      {"TCP", "::", 80, 50},        {"UDP", "0.0.0.0", 80, 50},
      {"TCP", "0.0.0.0", 80, 50}, {"TCP", "0.0.0.0", 80, 50},   {"TCP", "0.0.0.0", 0, 50},
      {"TCP", "0.0.0.0", 445, 4}, {"TCP", "0.0.0.0", 9000, 60}, {"TCP", "0.0.0.0", 9001, 70},
  };
  auto info = [](uint32_t pid) {
    ProcInfo p;
    p.name = pid == 70 ? "无法读取（权限不足）" : "p" + std::to_string(pid);
    p.self = pid == 60;
    return p;
  };
  auto canKill = [](uint32_t pid) { return pid == 50; };
  auto all = buildPortEntries(rows, 0, info, canKill);
  ASSERT_EQ(all.size(), 7u);
  const char* order[] = {"TCP 0.0.0.0", "TCP ::", "UDP 0.0.0.0", "UDP ::"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(all[i].Proto + " " + all[i].LocalAddr, order[i]);
  EXPECT_TRUE(all[0].CanKill);
  EXPECT_EQ(all[4].Note, "系统关键进程，禁止结束");
  EXPECT_FALSE(all[4].CanKill);
  EXPECT_TRUE(all[5].IsSelf);
  EXPECT_EQ(all[5].Note, "本工具自身进程，禁止结束");
  EXPECT_EQ(all[6].Note, "权限不足，请以管理员身份重启本工具");
  EXPECT_EQ(all[0].String(), "80/TCP p50 pid=50");
  EXPECT_EQ(buildPortEntries(rows, 9000, info, canKill).size(), 1u);
  PortReport r;
  r.Filter = "12345";
  r.Entries = buildPortEntries(rows, 12345, info, canKill);
  // A query that finds nothing still writes an empty array, so it does not look like a query
  // without a result.
  EXPECT_EQ(json::Write(portReportJSON(r)["entries"]), "[]");
}

// The unit is chosen from the raw count before rounding, which is why 1048575 reads "1024.0 KB"
// and not "1.00 MB".
TEST(Speed, FiguresAndTexts) {
  struct Case {
    int64_t n;
    const char* text;
  } sizes[] = {{1023, "1023 B"},     {1024, "1.0 KB"},           {1048575, "1024.0 KB"},
               {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"}, {1073741824, "1.00 GB"}};
  for (const Case& c : sizes) EXPECT_EQ(formatBytes(c.n), c.text);
  SpeedResult r;
  finishSpeed(r, 8388608, 0.5);
  EXPECT_TRUE(r.OK);
  // 8388608 bytes are 67108864 bits; over 0.5 seconds that is 134.217728 Mbps, stored already
  // rounded to 134.22.
  EXPECT_EQ(r.Mbps, 134.22);
  EXPECT_EQ(r.Seconds, 0.5);
  EXPECT_EQ(r.Detail, "下载 8.00 MB，用时 0.500 秒，平均 134.22 Mbps");
  SpeedResult empty;
  finishSpeed(empty, 0, 0.01);
  EXPECT_FALSE(empty.OK);
  EXPECT_EQ(empty.Status, "下载内容为空");
  std::string detail;
  EXPECT_EQ(speedAddressProblem("", &detail), "未配置测试地址");
  EXPECT_EQ(speedAddressProblem("ftp://127.0.0.1/x", &detail), "测试地址不合法");
  EXPECT_EQ(speedAddressProblem("http:///x", &detail), "测试地址不合法");
  EXPECT_EQ(speedAddressProblem("HTTP://127.0.0.1:1/x", &detail), "");
  // A bar would open a new table column and a line break would end the row, so the bar is escaped
  // and CR LF becomes a single space.
  EXPECT_EQ(mdCell("a|b\r\nc"), "a\\|b c");
  EXPECT_EQ(mdCell(""), "-");
}

TEST(Report, MarkdownBareAndFull) {
  ReportBundle b;
  b.GeneratedAt = "2024-03-07 09:05:31";
  b.Host = "pc";
  b.User = "u";
  b.OS = "Windows / amd64";
  b.APIPort = 28820;
  // The bare report is compared whole. Diagnosis, port and speed sections are left out when they
  // were not run, while the network section stays and says that nothing was read.
  EXPECT_EQ(b.ToMarkdown(),
            "# 禾岫网络体检报告\n\n- 生成时间：2024-03-07 09:05:31\n- 主机：pc / 用户：u\n"
            "- 系统：Windows / amd64（管理员：否）\n- 工具版本：1.0.0（HTTP API 端口 28820）\n\n"
            "## 本机网络概览\n\n_未读取到网卡信息_\n\n- 默认路由：未检测到\n- DNS 服务器：未检测到\n\n"
            "\n---\n由「禾岫网络体检（hx-net）」生成；所有结果均来自本机实时探测。\n");

  b.Network.Adapters.push_back({"a|b", "", "有线", {"10.0.0.5"}, {}, "", "", "未知", 0, true, "已连接"});
  b.Network.DefaultRoute = RouteInfo{"", "10.0.0.1"};
  b.Network.Error = "boom";
  DiagReport d;
  d.Target = "t";
  d.Ports = {80};
  d.Attribution = "连通正常";
  d.Suggestion = "s";
  d.Steps = {{"TCP 80", true, "ok", 3, "端口可达 · 3 ms", "x"}};
  b.Diag = d;
  PortReport p;
  p.Filter = "80";
  p.Count = 1;
  p.Entries = std::vector<PortEntry>{{"TCP", "0.0.0.0", 80, 9, "", "", true, false, ""}};
  b.Ports = p;
  SpeedResult s;
  s.URL = "http://x";
  s.Status = "HTTP 404";
  s.Detail = "测试地址返回非 2xx 状态，无法测速";
  b.Speed = s;
  b.Notes = {"n1"};
  std::string m = b.ToMarkdown();
  // The full report is checked by fragments, each aimed at one rule: the escaped bar, "-" for
  // empty cells, the warning line, and a failed speed test that shows a reason in place of
  // figures.
  for (const char* part : {"| a\\|b | 有线 | 已连接 | 10.0.0.5 | - | - | - | 未知 |\n",
                           "- 默认路由：10.0.0.1（网卡 -）\n", "> 系统网络信息补充失败：boom\n\n",
                           "- 端口：80\n- 结论：**连通正常**\n", "| TCP 80 | 端口可达 · 3 ms | 3 ms | x |\n",
                           "- 查询条件：80（共 1 条）\n", "| 80 | TCP | 0.0.0.0 | 9 | - | 是 | - |\n",
                           "- 结果：HTTP 404\n- 原因：测试地址返回非 2xx 状态，无法测速\n", "## 说明\n\n- n1\n\n---\n"})
    EXPECT_NE(m.find(part), std::string::npos) << part;
  json::Value j = reportJSON(b);
  EXPECT_EQ(j.begin().key(), "generated_at");
  // Each count is 0 or 1, so a sum of 4 means that all four optional keys are present.
  EXPECT_EQ(j.count("diag") + j.count("ports") + j.count("speed") + j.count("notes"), 4u);
}

}  // namespace
}  // namespace hx::net
