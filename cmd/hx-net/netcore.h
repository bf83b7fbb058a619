#pragma once
// hx-net's records and the pure operations on them: settings codec, error
// wording, port lists, the diagnosis verdict, the adapter snapshot's
// assembly, the port report's assembly, byte counts and the Markdown report.
// No <windows.h> here: the probes that talk to the system (netsys.h) hand
// plain rows to these functions, so tests reach every rule with tables.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::net {

inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kAppName = "禾岫网络体检";
inline constexpr int kDefaultAPIPort = 28820;
// The target a fresh install diagnoses first: a public web host.
inline constexpr const char* kDefaultTarget = "www.baidu.com";
// Two public DNS resolvers named in the DNS failure's suggestion.
inline constexpr const char* kPublicDNS1 = "223.5.5.5";
inline constexpr const char* kPublicDNS2 = "119.29.29.29";

// The short Chinese wording of an error (a text reads as the error it
// names); "" for none. A timeout and a name that does not exist are the
// error's kinds.
std::string cnErr(const Error& e);

// ---- time text ----
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string timeText(const LocalTime& t);   // 2024-03-07 09:05:31
std::string dayStamp(const LocalTime& t);   // 20240307
std::string fileStamp(const LocalTime& t);  // 20240307-090531

// ---- settings ----
struct Config {
  int APIPort = kDefaultAPIPort;
  std::string SpeedURL;
  std::string DefaultPorts;
  std::string LastTarget;
  std::string LastPort;
};
std::string selfTestURL(int port);
Config defaultConfig(int port);
// The file's bytes read into the defaults of `port`. A document that does not
// decode gives the defaults and its reason in *err.
Config decodeConfig(std::string_view bytes, int port, std::string* err);
// Two-space indented JSON in field order, with a line feed at the end.
std::string encodeConfig(const Config& c);
json::Value configJSON(const Config& c);

// ---- port lists ----
// The ports people type: "80,443，8080、22|21;25 53", ranges "1-8".
std::vector<int> ParsePortList(std::string_view text, std::string* err);
// 443, 80, 22 → "443, 80, 22"; empty → "-".
std::string portsText(const std::vector<int>& ports);
// A diagnosis's ports: the typed list, else the saved defaults, else 443, 80, 22.
std::vector<int> portsOrDefaults(const std::vector<int>& typed, std::string_view savedDefaults);
// Go's strconv.Atoi on a text: optional sign, decimal digits, 64-bit range.
bool atoiGo(std::string_view s, int64_t* out);

// ---- addresses ----
bool parseIPv4(std::string_view s, uint8_t out[4]);
bool parseIPv6(std::string_view s, uint8_t out[16]);
std::string ipv4Text(const uint8_t b[4]);
// Compressed form; an IPv4-mapped address reads in dotted form.
std::string ipv6Text(const uint8_t b[16]);
// The literal as the diagnosis writes it (IPv4-mapped in dotted form), or ""
// when the text is no IP literal. *v4 tells which family it is.
std::string ipLiteral(std::string_view s, bool* v4);
// The host of "scheme://[user@]host[:port]/..." (brackets dropped), or ""
// when the text is no such address; *scheme gets the scheme in lower case.
std::string urlHost(std::string_view text, std::string* scheme);
// The target after normalisation: a web address gives its host, brackets at
// either end go.
std::string normalizeTarget(std::string_view text);

// ---- diagnosis ----
struct DiagStep {
  std::string Step;
  bool OK = false;
  std::string Level;
  int64_t Ms = 0;
  std::string Headline;
  std::string Detail;
};
struct DiagReport {
  bool OK = true;
  std::string Target;
  std::vector<int> Ports;
  std::string ResolvedIP;
  std::string Overall;
  std::string Attribution;
  std::string Suggestion;
  std::vector<DiagStep> Steps;
  std::string StartedAt;
  int64_t ElapsedMs = 0;
};
json::Value diagJSON(const DiagReport& r);

struct PingResult {
  int sent = 0, received = 0;
  int64_t elapsedMs = 0;
  double lossPct = 0, avgMs = 0, minMs = 0, maxMs = 0;
  std::string failure;  // why no echo could be sent at all ("" when they were)
};
struct ResolveResult {
  std::vector<std::string> addrs;  // in the resolver's order, IPv4-mapped in dotted form
  Error err;
  int64_t ms = 0;
};
struct DialResult {
  bool ok = false;
  Error err;
  int64_t ms = 0;
};
// What a diagnosis asks of the system; the real ones are in netsys.h.
struct DiagProbes {
  std::function<ResolveResult(const std::string& host)> resolve;
  std::function<PingResult(const std::string& ipv4, int count, int timeoutMs)> ping;
  std::function<DialResult(const std::string& hostPort, int timeoutMs)> dial;
  std::function<std::string()> now;  // time text
};
inline constexpr int kEchoTimeoutMs = 1200;
inline constexpr int kDialTimeoutMs = 2200;
inline constexpr int kResolveTimeoutMs = 5000;

std::pair<std::string, std::string> classifyDialErr(const Error& e, int port);
[[nodiscard]] std::optional<DiagReport> RunDiagWith(const DiagProbes& p, std::string_view target,
                                                    const std::vector<int>& ports, int echoes, std::string* err);

// ---- adapters ----
struct Adapter {
  std::string Name, Desc, Type;
  std::vector<std::string> IPv4, IPv6;
  std::string Gateway, MAC, SpeedText;
  double SpeedMbps = 0;
  bool Connected = false;
  std::string Status;
};
struct RouteInfo {
  std::string Interface, Gateway;
};
struct NetSnapshot {
  std::vector<Adapter> Adapters;
  std::optional<RouteInfo> DefaultRoute;
  std::vector<std::string> DNS;
  std::string GeneratedAt;
  std::string Source = "Windows IP Helper（GetAdaptersAddresses）";
  std::string Error;
};
json::Value adapterJSON(const Adapter& a);
json::Value routeJSON(const std::optional<RouteInfo>& r);
json::Value snapshotJSON(const NetSnapshot& s);
json::Value stringsJSON(const std::vector<std::string>& v);  // empty → null

// One adapter record as the system lists it.
struct RawAdapter {
  std::string friendlyName, description;
  uint32_t ifType = 0;
  bool up = false;
  std::vector<uint8_t> mac;
  std::vector<std::string> unicast;  // address texts ("" for a family we skip)
  std::vector<std::string> dns;
  uint64_t speedBps = 0;
  uint32_t ifIndex = 0;
};
struct RouteRow {
  uint32_t dest = 0, mask = 0, nextHop = 0;  // as the table holds them
  uint32_t ifIndex = 0, metric = 0;
};
std::string classifyAdapter(std::string_view name, std::string_view desc);
std::string speedText(double mbps);
// The best default route among the rows: (interface index, next hop), or (0, "").
std::pair<uint32_t, std::string> bestDefaultRoute(const std::vector<RouteRow>& rows);
// Steps 5-8 of the collection over the rows the system gave.
void buildSnapshot(NetSnapshot& s, const std::vector<RawAdapter>& raw, uint32_t routeIf, const std::string& routeGw);

// ---- listening ports ----
struct PortEntry {
  std::string Proto, LocalAddr;
  int Port = 0;
  uint32_t PID = 0;
  std::string Process, Exe;
  bool CanKill = false, IsSelf = false;
  std::string Note;
  std::string String() const;
};
struct PortReport {
  bool OK = true;
  std::string Filter;
  int Count = 0;
  std::optional<std::vector<PortEntry>> Entries;  // absent: JSON null
  std::string GeneratedAt;
  std::string Error;
};
json::Value portEntryJSON(const PortEntry& e);
json::Value portReportJSON(const PortReport& r);

struct PortRow {
  std::string proto, addr;
  int port = 0;
  uint32_t pid = 0;
};
struct ProcInfo {
  std::string name, exe;
  bool self = false;
};
// The rows of one owner-PID table as the system returns it (a 32-bit count,
// then the rows; reading stops at the first row past the bytes).
// v6: the IPv6 form of the table; udp: the UDP form.
std::vector<PortRow> parsePortTable(std::string_view bytes, bool v6, bool udp);
// "all" for no filter, else the port in decimal; *err for a bad filter.
std::string portFilter(std::string_view text, std::string* err);
int parsePort(std::string_view text, std::string* err);
// Steps 4-6 of a query over the rows of the four tables, in table order.
std::vector<PortEntry> buildPortEntries(const std::vector<PortRow>& rows, int filterPort,
                                        const std::function<ProcInfo(uint32_t)>& info,
                                        const std::function<bool(uint32_t)>& canTerminate);

// The four refusals of a process end, which callers map to their own codes.
inline constexpr const char* kKillDenied = "权限不足：请以管理员身份重启本工具";
inline constexpr const char* kKillGone = "进程不存在或已退出";
inline constexpr const char* kKillSelf = "不能结束本工具自身进程";
inline constexpr const char* kKillSystem = "不能结束系统关键进程（PID 0/4）";

// ---- speed test and report ----
struct SpeedResult {
  bool OK = false;
  std::string URL;
  int64_t Bytes = 0;
  double Seconds = 0;
  double Mbps = 0;
  std::string Status, Detail, TestedAt;
};
json::Value speedJSON(const SpeedResult& r);
std::string formatBytes(int64_t n);
std::string mdCell(std::string_view s);
double roundTo(double v, int decimals);  // half away from zero
// Checks of a speed address before any connection: no error when it may be
// tried, else the failure's status as its text (its detail in *detail).
Error speedAddressProblem(std::string_view url, std::string* detail);
// Fills the result of a download that ended with `bytes` after `seconds`.
void finishSpeed(SpeedResult& r, int64_t bytes, double seconds);

struct ReportBundle {
  std::string GeneratedAt, Host, User, OS;
  bool Admin = false;
  int APIPort = 0;
  std::string Version = kVersion;
  NetSnapshot Network;
  std::optional<DiagReport> Diag;
  std::optional<PortReport> Ports;
  std::optional<SpeedResult> Speed;
  std::vector<std::string> Notes;
  std::string ToMarkdown() const;
};
json::Value reportJSON(const ReportBundle& b);

// Two-space indented JSON with <, > and & escaped.
std::string indentJSON(const json::Value& v);

}  // namespace hx::net
