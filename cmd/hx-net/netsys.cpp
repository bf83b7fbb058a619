// hx-net's system side: folders, settings file, daily log, host facts, the
// probes of a diagnosis (resolver, ICMP echo, TCP connect), the adapter
// snapshot and the port tables, ending a process, and the WinHTTP speed test.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <shlobj.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/http/winhttp.h"
#include "netsys.h"

namespace hx::net {

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string envTrim(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, DWORD(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return "";
  return std::string(TrimSpace(Narrow(std::wstring_view(buf, n))));
}

// Creates the folder with its parents.
Error mkdirAll(const std::string& dir) {
  wchar_t full[MAX_PATH * 4];
  Utf16Ptr w(dir);
  if (!w.get() || !GetFullPathNameW(w, DWORD(std::size(full)), full, nullptr))
    return sysErr(ERROR_INVALID_NAME, "mkdir " + dir);
  int rc = SHCreateDirectoryExW(nullptr, full, nullptr);
  if (rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) return {};
  return sysErr(DWORD(rc), "mkdir " + dir);
}

// Process-wide: what the system side keeps between calls, for the life of the
// process.
struct SystemState {
  std::mutex saveMu;          // saves never interleave
  bool configWasBad = false;  // the file on disk did not decode when it was loaded
  std::mutex logMu;           // the day's log file, opened by its first line
  HANDLE logFile = INVALID_HANDLE_VALUE;
  std::string logDay;
  std::mutex echoMu;  // one echo series at a time
  std::mutex snapMu;  // one adapter snapshot at a time
};
SystemState state;

}  // namespace

Error sysErr(unsigned long code, std::string_view what) {
  std::string t = SysErrText(code);
  return Error{what.empty() ? t : std::string(what) + ": " + t, code};
}

// ---- folders, settings, log ----

std::string dataDir() {
  std::string base = envTrim(L"APPDATA");
  if (base.empty()) {
    PWSTR p = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p)) && p) base = Narrow(p);
    CoTaskMemFree(p);
  }
  return joinPath(joinPath(base.empty() ? std::string(".") : base, "Hexiu"), "HxNet");
}

std::string logDir() {
  std::string base = envTrim(L"LOCALAPPDATA");
  if (base.empty()) {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(DWORD(std::size(tmp)), tmp);
    base = n ? Narrow(std::wstring_view(tmp, n)) : ".";
  }
  return joinPath(joinPath(joinPath(base, "Hexiu"), "HxNet"), "logs");
}

std::string configPath() { return joinPath(dataDir(), "config.json"); }

Config loadConfig(int port) {
  std::string bytes;
  if (!ReadFileBytes(configPath(), &bytes)) return defaultConfig(port);
  std::string err;
  Config c = decodeConfig(bytes, port, &err);
  if (!err.empty()) {
    state.configWasBad = true;
    logf("WARN", "配置文件解析失败，已使用默认配置：%v", err);
  }
  return c;
}

Error saveConfig(const Config& c) {
  std::lock_guard<std::mutex> lock(state.saveMu);
  if (Error e = mkdirAll(dataDir())) return e;
  std::string path = configPath();
  if (state.configWasBad) {
    std::string err;
    if (!KeepBadCopy(path, &err)) return Error{err};
    state.configWasBad = false;
  }
  std::string err;
  if (!WriteFileAtomic(path, encodeConfig(c), &err)) return Error{err};
  return {};
}

Error writeReportFile(const std::string& path, std::string_view bytes) {
  size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0)
    if (Error e = mkdirAll(path.substr(0, slash))) return e;
  std::string err;
  if (!WriteFileAtomic(path, bytes, &err)) return Error{err};
  return {};
}

LocalTime localNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

std::string nowText() { return timeText(localNow()); }

void logLine(std::string_view level, std::string_view msg) {
  std::lock_guard<std::mutex> lock(state.logMu);
  LocalTime now = localNow();
  std::string day = dayStamp(now);
  if (state.logFile == INVALID_HANDLE_VALUE || state.logDay != day) {
    if (state.logFile != INVALID_HANDLE_VALUE) CloseHandle(state.logFile);
    state.logFile = INVALID_HANDLE_VALUE;
    state.logDay.clear();
    std::string dir = logDir();
    if (mkdirAll(dir)) return;
    Utf16Ptr w(joinPath(dir, "hxnet-" + day + ".log"));
    if (!w.get()) return;
    HANDLE h = CreateFileW(w, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    state.logFile = h;
    state.logDay = day;
  }
  std::string line = timeText(now) + " [" + std::string(level) + "] " + std::string(msg) + "\n";
  DWORD wrote = 0;
  WriteFile(state.logFile, line.data(), DWORD(line.size()), &wrote, nullptr);
}

void closeLog() {
  std::lock_guard<std::mutex> lock(state.logMu);
  if (state.logFile != INVALID_HANDLE_VALUE) CloseHandle(state.logFile);
  state.logFile = INVALID_HANDLE_VALUE;
  state.logDay.clear();
}

std::string hostName() {
  wchar_t buf[256];
  DWORD n = DWORD(std::size(buf));
  if (GetComputerNameExW(ComputerNameDnsHostname, buf, &n) && n > 0) return Narrow(std::wstring_view(buf, n));
  std::string env = envTrim(L"COMPUTERNAME");
  return env.empty() ? "未知主机" : env;
}

bool isAdmin() {
  HANDLE tok = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tok)) return false;
  TOKEN_ELEVATION el{};
  DWORD n = 0;
  bool ok = GetTokenInformation(tok, TokenElevation, &el, sizeof el, &n) && el.TokenIsElevated != 0;
  CloseHandle(tok);
  return ok;
}

std::string userName() {
  std::string u = envTrim(L"USERNAME");
  return u.empty() ? "未知用户" : u;
}

// ---- diagnosis probes ----

namespace {

void wsaOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

std::string sockaddrText(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return ipv4Text(reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr));
  if (sa->sa_family == AF_INET6)
    return ipv6Text(reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr));
  return "";
}

ResolveResult resolveHost(const std::string& host) {
  wsaOnce();
  // The lookup runs on a thread of its own so that the diagnosis stops
  // waiting after the time-out even when the resolver does not.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ResolveResult r;
  };
  auto st = std::make_shared<State>();
  auto t0 = Clock::now();
  std::thread([st, host] {
    ResolveResult r;
    addrinfoW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfoW* res = nullptr;
    Utf16Ptr w(host);
    int rc = w.get() ? GetAddrInfoW(w, nullptr, &hints, &res) : WSAHOST_NOT_FOUND;
    if (rc != 0) {
      bool notFound = rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA;
      ErrorKind kind = notFound ? ErrorKind::NotFound : rc == WSAETIMEDOUT ? ErrorKind::Timeout : ErrorKind::Other;
      r.err = Error("lookup " + host + ": " + (notFound ? std::string("no such host") : SysErrText(DWORD(rc))),
                    DWORD(rc), kind);
    } else {
      for (addrinfoW* a = res; a; a = a->ai_next) {
        std::string t = sockaddrText(a->ai_addr);
        if (!t.empty() && std::find(r.addrs.begin(), r.addrs.end(), t) == r.addrs.end()) r.addrs.push_back(t);
      }
      FreeAddrInfoW(res);
    }
    std::lock_guard<std::mutex> lock(st->mu);
    st->r = std::move(r);
    st->done = true;
    st->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(st->mu);
  ResolveResult out;
  if (st->cv.wait_for(lock, std::chrono::milliseconds(kResolveTimeoutMs), [&] { return st->done; })) {
    out = st->r;
  } else {
    out.err = Error("lookup " + host + ": i/o timeout", 0, ErrorKind::Timeout);
  }
  out.ms = msSince(t0);
  return out;
}

DialResult dialTCP(const std::string& hostPort, int timeoutMs) {
  wsaOnce();
  DialResult d;
  auto t0 = Clock::now();
  std::string host = hostPort.substr(0, hostPort.rfind(':'));
  std::string port = hostPort.substr(hostPort.rfind(':') + 1);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &ai) != 0 || !ai) {
    d.err = Error{"dial tcp " + hostPort + ": no such host"};
    d.ms = msSince(t0);
    return d;
  }
  SOCKET s = socket(ai->ai_family, SOCK_STREAM, IPPROTO_TCP);
  auto fail = [&](DWORD code) { d.err = Error{"dial tcp " + hostPort + ": connectex: " + SysErrText(code), code}; };
  if (s == INVALID_SOCKET) {
    fail(WSAGetLastError());
  } else {
    u_long nb = 1;
    ioctlsocket(s, FIONBIO, &nb);
    if (connect(s, ai->ai_addr, int(ai->ai_addrlen)) == 0) {
      d.ok = true;
    } else if (int e = WSAGetLastError(); e != WSAEWOULDBLOCK) {
      fail(DWORD(e));
    } else {
      fd_set wr, ex;
      FD_ZERO(&wr);
      FD_ZERO(&ex);
      FD_SET(s, &wr);
      FD_SET(s, &ex);
      timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
      int n = select(0, nullptr, &wr, &ex, &tv);
      if (n == 0) {
        d.err = Error("dial tcp " + hostPort + ": i/o timeout", WSAETIMEDOUT, ErrorKind::Timeout);
      } else if (n < 0) {
        fail(DWORD(WSAGetLastError()));
      } else {
        int soErr = 0, len = sizeof soErr;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
        if (FD_ISSET(s, &wr) && soErr == 0) d.ok = true;
        else fail(DWORD(soErr ? soErr : WSAECONNREFUSED));
      }
    }
    closesocket(s);
  }
  freeaddrinfo(ai);
  d.ms = msSince(t0);
  return d;
}

}  // namespace

PingResult pingHost(const std::string& ipv4, int count, int timeoutMs) {
  PingResult r;
  if (count <= 0) count = 4;
  r.sent = count;
  bool v4 = false;
  std::string lit = ipLiteral(ipv4, &v4);
  if (lit.empty() || !v4) {
    r.failure = "目标不是 IPv4 地址，无法使用 ICMPv4 探测";
    return r;
  }
  uint8_t b[4];
  parseIPv4(lit, b);
  IPAddr dest;
  memcpy(&dest, b, 4);
  std::lock_guard<std::mutex> lock(state.echoMu);
  auto t0 = Clock::now();
  HANDLE h = IcmpCreateFile();
  if (h == INVALID_HANDLE_VALUE) {
    r.failure = "无法创建 ICMP 句柄（可能被安全软件拦截）";
    return r;
  }
  char payload[32];
  for (int i = 0; i < 32; i++) payload[i] = char('a' + i % 26);
  IP_OPTION_INFORMATION opt{};
  opt.Ttl = 64;
  double sum = 0;
  for (int i = 0; i < count; i++) {
    alignas(8) unsigned char reply[128];
    DWORD n = IcmpSendEcho(h, dest, payload, sizeof payload, &opt, reply, sizeof reply, DWORD(timeoutMs));
    if (n == 0 && i == 0 && r.received == 0) {
      DWORD e = GetLastError();
      if (e != IP_REQ_TIMED_OUT && e != ERROR_SUCCESS && r.failure.empty())
        r.failure = "ICMP 请求发送失败：" + cnErr(sysErr(e));
    }
    if (n >= 1) {
      auto* rep = reinterpret_cast<ICMP_ECHO_REPLY*>(reply);
      if (rep->Status == 0) {
        double rtt = rep->RoundTripTime;
        if (r.received == 0 || rtt < r.minMs) r.minMs = rtt;
        if (r.received == 0 || rtt > r.maxMs) r.maxMs = rtt;
        sum += rtt;
        r.received++;
      }
    }
  }
  IcmpCloseHandle(h);
  r.elapsedMs = msSince(t0);
  if (r.received > 0) {
    r.lossPct = double(r.sent - r.received) / r.sent * 100;
    r.avgMs = sum / r.received;
  } else {
    r.minMs = r.maxMs = 0;
  }
  return r;
}

DiagProbes systemProbes() {
  DiagProbes p;
  p.resolve = resolveHost;
  p.ping = pingHost;
  p.dial = dialTCP;
  p.now = nowText;
  return p;
}

std::optional<DiagReport> RunDiag(std::string_view target, const std::vector<int>& ports, int echoes,
                                  std::string* err) {
  return RunDiagWith(systemProbes(), target, ports, echoes, err);
}

// ---- adapters ----

namespace {

std::string wideField(const wchar_t* s) {
  if (!s) return "";
  size_t n = 0;
  while (n < 1024 && s[n]) n++;
  return Narrow(std::wstring_view(s, n));
}

std::pair<uint32_t, std::string> defaultRoute() {
  ULONG size = 0;
  if (GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return {0, ""};
  std::vector<unsigned char> buf(size + 4096);
  ULONG len = ULONG(buf.size());
  auto* t = reinterpret_cast<MIB_IPFORWARDTABLE*>(buf.data());
  if (GetIpForwardTable(t, &len, FALSE) != NO_ERROR) return {0, ""};
  std::vector<RouteRow> rows;
  for (DWORD i = 0; i < t->dwNumEntries; i++) {
    const MIB_IPFORWARDROW& r = t->table[i];
    rows.push_back({r.dwForwardDest, r.dwForwardMask, r.dwForwardNextHop, r.dwForwardIfIndex, r.dwForwardMetric1});
  }
  return bestDefaultRoute(rows);
}

NetSnapshot collectNetworkWin() {
  NetSnapshot s;
  s.GeneratedAt = nowText();
  ULONG size = 0;
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
    s.Error = "读取网卡列表失败：系统未返回适配器缓冲区";
    return s;
  }
  std::vector<unsigned char> buf;
  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; attempt++) {
    buf.assign(size + 4096, 0);
    ULONG len = ULONG(buf.size());
    ULONG rc = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &len);
    if (rc == NO_ERROR) ok = true;
    else size = len;
  }
  if (!ok) {
    s.Error = "读取网卡列表失败：缓冲区不足";
    return s;
  }
  auto [routeIf, routeGw] = defaultRoute();
  std::vector<RawAdapter> raw;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    RawAdapter r;
    r.friendlyName = wideField(a->FriendlyName);
    r.description = wideField(a->Description);
    r.ifType = a->IfType;
    r.up = a->OperStatus == IfOperStatusUp;
    r.mac.assign(a->PhysicalAddress, a->PhysicalAddress + std::min<ULONG>(a->PhysicalAddressLength, 8));
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next)
      r.unicast.push_back(u->Address.lpSockaddr ? sockaddrText(u->Address.lpSockaddr) : "");
    for (auto* d = a->FirstDnsServerAddress; d; d = d->Next)
      r.dns.push_back(d->Address.lpSockaddr ? sockaddrText(d->Address.lpSockaddr) : "");
    r.speedBps = a->TransmitLinkSpeed;
    r.ifIndex = a->IfIndex;
    raw.push_back(std::move(r));
  }
  buildSnapshot(s, raw, routeIf, routeGw);
  return s;
}

}  // namespace

NetSnapshot GetNetworkSnapshot() {
  std::lock_guard<std::mutex> lock(state.snapMu);
  auto t0 = Clock::now();
  NetSnapshot s = collectNetworkWin();
  logf("INFO", "网卡快照读取耗时 %d ms（%d 张网卡）", msSince(t0), s.Adapters.size());
  return s;
}

// ---- listening ports ----

namespace {

static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24 && sizeof(MIB_TCP6ROW_OWNER_PID) == 56 &&
                  sizeof(MIB_UDPROW_OWNER_PID) == 12 && sizeof(MIB_UDP6ROW_OWNER_PID) == 28,
              "the row layouts parsePortTable reads");

// One owner-PID table's bytes.
Error getExtendedTable(ULONG family, bool udp, std::string* out) {
  auto call = [&](void* buf, DWORD* size) -> DWORD {
    return udp ? GetExtendedUdpTable(buf, size, FALSE, family, UDP_TABLE_OWNER_PID, 0)
               : GetExtendedTcpTable(buf, size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  };
  DWORD size = 0;
  DWORD rc = call(nullptr, &size);
  if (rc != NO_ERROR && rc != ERROR_INSUFFICIENT_BUFFER) return sysErr(rc);
  out->clear();
  if (size == 0) return {};
  for (int attempt = 0; attempt < 3; attempt++) {
    std::string buf(size, '\0');
    DWORD len = size;
    rc = call(buf.data(), &len);
    if (rc == NO_ERROR) {
      buf.resize(std::min<size_t>(len, buf.size()));
      *out = std::move(buf);
      return {};
    }
    if (rc != ERROR_INSUFFICIENT_BUFFER) return sysErr(rc);
    size = len;
  }
  return Error{"端口表在读取过程中持续变大，请重试"};
}

// Wine's tables carry no owning process (every row reads PID 0). Tests name
// the owners of the sockets they opened in HX_NET_TEST_PORT_OWNERS, read once:
// "TCP/8080=1234;UDP/53=self" ("self": this process). Only rows the system
// left without an owner take a value from it.
const std::map<std::pair<std::string, int>, uint32_t>& testPortOwners() {
  static const std::map<std::pair<std::string, int>, uint32_t> owners = [] {
    std::map<std::pair<std::string, int>, uint32_t> m;
    std::string spec = envTrim(L"HX_NET_TEST_PORT_OWNERS");
    size_t start = 0;
    while (start < spec.size()) {
      size_t end = spec.find(';', start);
      std::string item = spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? spec.size() : end + 1;
      size_t slash = item.find('/'), eq = item.find('=');
      int64_t port = 0, pid = 0;
      if (slash == std::string::npos || eq == std::string::npos || eq < slash) continue;
      std::string owner = item.substr(eq + 1);
      if (!atoiGo(item.substr(slash + 1, eq - slash - 1), &port)) continue;
      if (owner == "self") pid = GetCurrentProcessId();
      else if (!atoiGo(owner, &pid)) continue;
      m[{item.substr(0, slash), int(port)}] = uint32_t(pid);
    }
    return m;
  }();
  return owners;
}

}  // namespace

ProcInfo portProcessInfo(uint32_t pid) {
  ProcInfo pi;
  pi.self = pid == GetCurrentProcessId();
  if (pid == 0) {
    pi.name = "System Idle Process";
    return pi;
  }
  if (pid == 4) {
    pi.name = "System";
    pi.exe = "C:\\Windows\\System32\\ntoskrnl.exe";
    return pi;
  }
  pi.name = "无法读取（权限不足）";
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return pi;
  wchar_t buf[1024];
  DWORD n = DWORD(std::size(buf));
  if (QueryFullProcessImageNameW(h, 0, buf, &n) && n > 0) {
    std::string path = Narrow(std::wstring_view(buf, n));
    if (path.empty()) {
      pi.name = "未知进程";
    } else {
      pi.exe = path;
      size_t slash = path.find_last_of("\\/");
      pi.name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
  }
  CloseHandle(h);
  return pi;
}

bool canTerminate(uint32_t pid) {
  if (pid == 0 || pid == 4 || pid == GetCurrentProcessId()) return false;
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) return false;
  CloseHandle(h);
  return true;
}

bool processAlive(uint32_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return false;
  DWORD code = 0;
  bool alive = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

PortReport ListPorts(std::string_view filter, std::string* err) {
  PortReport r;
  r.GeneratedAt = nowText();
  std::string ferr;
  r.Filter = portFilter(filter, &ferr);
  if (!ferr.empty()) {
    *err = ferr;
    r.Filter.clear();
    return r;
  }
  int want = r.Filter == "all" ? 0 : std::stoi(r.Filter);
  std::vector<PortRow> rows;
  Error first;
  const struct {
    ULONG family;
    bool udp;
  } tables[] = {{AF_INET, false}, {AF_INET6, false}, {AF_INET, true}, {AF_INET6, true}};
  for (const auto& t : tables) {
    std::string bytes;
    if (Error e = getExtendedTable(t.family, t.udp, &bytes)) {
      if (!first) first = e;
      continue;
    }
    for (PortRow& row : parsePortTable(bytes, t.family == AF_INET6, t.udp)) {
      if (row.pid == 0)
        if (auto it = testPortOwners().find({row.proto, row.port}); it != testPortOwners().end()) row.pid = it->second;
      rows.push_back(std::move(row));
    }
  }
  std::vector<PortEntry> entries = buildPortEntries(rows, want, portProcessInfo, canTerminate);
  r.Count = int(entries.size());
  r.Entries = std::move(entries);
  if (rows.empty() && first) {
    r.OK = false;
    r.Error = "读取系统端口表失败：" + cnErr(first);
    *err = r.Error;
  }
  return r;
}

bool isKillRefusal(std::string_view e) {
  return e == kKillDenied || e == kKillGone || e == kKillSelf || e == kKillSystem;
}

Error KillProcess(uint32_t pid, std::string* name) {
  name->clear();
  if (pid == 0 || pid == 4) return kKillSystem;
  if (pid == GetCurrentProcessId()) return kKillSelf;
  *name = portProcessInfo(pid).name;
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) {
    DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED) return kKillDenied;
    if (e == ERROR_INVALID_PARAMETER) return kKillGone;
    return "无法打开进程：" + cnErr(sysErr(e));
  }
  std::string out;
  if (!TerminateProcess(h, 1)) {
    DWORD e = GetLastError();
    out = e == ERROR_ACCESS_DENIED    ? kKillDenied
          : e == ERROR_INVALID_HANDLE ? kKillGone
                                      : "结束进程失败：" + cnErr(sysErr(e));
  } else {
    out = "进程已请求结束，但 500ms 内仍未退出（可能正被系统挂起）";
    for (int i = 0; i < 5; i++) {
      Sleep(100);
      if (!processAlive(pid)) {
        out.clear();
        break;
      }
    }
  }
  CloseHandle(h);
  return out;
}

// ---- speed test ----

namespace {

constexpr int kSpeedLimitMs = 15000;
// How long the caller still waits for the exchange after closing its
// request at the limit, before it answers without it.
constexpr int kSpeedGraceMs = 1000;

// One test's exchange, shared by the thread that runs it and the caller that
// stops waiting at the limit. The caller may leave first: the last owner
// closes what is still open.
struct SpeedRun {
  std::mutex mu;
  std::condition_variable cv;
  HINTERNET session = nullptr, conn = nullptr, req = nullptr;
  Clock::time_point t0;
  bool done = false;
  bool cut = false;       // the caller closed the request at the limit
  bool answered = false;  // the status line and headers arrived
  DWORD sendErr = 0;      // why no answer came (when !answered)
  DWORD status = 0;
  DWORD readErr = 0;  // why the body broke off, 0 when it ended normally
  std::atomic<int64_t> bytes{0};
  Clock::time_point ended;

  ~SpeedRun() {
    for (HINTERNET h : {req, conn, session})
      if (h) WinHttpCloseHandle(h);
  }
  bool isCut() {
    std::lock_guard<std::mutex> lock(mu);
    return cut;
  }
  void finish() {
    std::lock_guard<std::mutex> lock(mu);
    ended = Clock::now();
    done = true;
    cv.notify_all();
  }
  int remainingMs() const { return int(std::max<int64_t>(1, kSpeedLimitMs - msSince(t0))); }
  // Each wait gets what is left of the limit, the wait for the answer too.
  void setTimeouts(HINTERNET h) const { winhttp::SetTimeouts(h, remainingMs(), true); }

  // The exchange, on its own thread, with the request handle it was given
  // (the caller may close it at the limit; no call is started after that).
  void exchange(HINTERNET h) {
    setTimeouts(h);
    if (!winhttp::Send(h) || isCut() || (setTimeouts(h), !winhttp::Receive(h))) {
      sendErr = GetLastError();
      return finish();
    }
    if (isCut()) return finish();
    status = DWORD(winhttp::Status(h));
    answered = true;
    if (status < 200 || status > 299) return finish();
    // Only what has arrived is asked for: a read larger than that waits until
    // it is filled, which a slow body may not do within the limit.
    // Setting the time-outs costs about as much as a read: they are brought
    // down to what is left of the limit twice a second, not on every read.
    std::vector<char> buf(256 * 1024);
    auto timeoutsSet = Clock::now();
    while (msSince(t0) < kSpeedLimitMs && !isCut()) {
      if (msSince(timeoutsSet) >= 500) {
        setTimeouts(h);
        timeoutsSet = Clock::now();
      }
      const long avail = winhttp::Available(h);
      if (avail < 0) {
        readErr = GetLastError();
        break;
      }
      if (avail == 0 || isCut()) break;
      const long got = winhttp::ReadSome(h, buf.data(), std::min(size_t(avail), buf.size()));
      if (got < 0) {
        readErr = GetLastError();
        break;
      }
      if (got == 0) break;
      bytes += got;
    }
    finish();
  }
};

bool isTimeoutCode(DWORD e) { return e == ERROR_WINHTTP_TIMEOUT || e == WSAETIMEDOUT; }

void speedTimedOut(SpeedResult& r) {
  r.Status = "测速超时";
  r.Detail = "15 秒内未完成下载，地址可能不可达或速度过慢";
}

// The test's request on the run: a session per test (a fresh connection, no
// proxy, closed afterwards). 0, or the code of the step that failed.
DWORD openSpeedRequest(const std::string& url, SpeedRun& run) {
  winhttp::Url u;
  if (!winhttp::SplitUrl(Widen(url), &u)) return GetLastError();
  run.session = winhttp::OpenSession(L"hx-net/1.0 speedtest", winhttp::Proxy::None);
  if (!run.session) return GetLastError();
  winhttp::RequestOptions o;
  o.secure = u.secure;
  o.headers = L"Connection: close";
  o.noKeepAlive = true;
  o.maxRedirects = 10;
  if (!winhttp::OpenRequest(run.session, u.host, u.port, u.path, o, &run.conn, &run.req)) return GetLastError();
  return 0;
}

// How the wait for the exchange ended.
struct SpeedWait {
  bool done = false;  // the exchange finished (its thread joined)
  bool cut = false;   // the request was closed at the limit
  Clock::time_point end;
};

// Runs the exchange on its own thread and waits for it up to the limit. The
// per-wait time-outs are not enough on their own: a body that keeps trickling
// resets them, and some WinHTTP builds ignore some of them. So at 15 s the
// request is closed, which ends a pending call where WinHTTP supports that,
// and after a short grace the test answers with what it has, leaving a call
// that still hangs to its thread. Null when no thread could be started
// (*startErr set).
std::optional<SpeedWait> runWithLimit(const std::shared_ptr<SpeedRun>& run, DWORD* startErr) {
  run->t0 = Clock::now();
  std::thread worker;
  try {
    worker = std::thread([run, h = run->req] { run->exchange(h); });
  } catch (const std::system_error& e) {
    *startErr = DWORD(e.code().value());
    return std::nullopt;
  }
  SpeedWait w;
  std::unique_lock<std::mutex> lock(run->mu);
  if (!run->cv.wait_until(lock, run->t0 + std::chrono::milliseconds(kSpeedLimitMs), [&] { return run->done; })) {
    w.cut = run->cut = true;
    WinHttpCloseHandle(run->req);
    run->req = nullptr;
    run->cv.wait_for(lock, std::chrono::milliseconds(kSpeedGraceMs), [&] { return run->done; });
  }
  w.done = run->done;
  w.end = w.done ? run->ended : Clock::now();
  lock.unlock();
  // An exchange that ended is joined, so its handles are closed here and not
  // on its thread while the process exits (a WinHTTP call cut short by the
  // exit can hang the exit); one that still hangs is left to its thread.
  if (w.done) worker.join();
  else worker.detach();
  return w;
}

// The result from what the exchange got in the time it had.
void speedOutcome(SpeedRun& run, const SpeedWait& w, SpeedResult& r) {
  const double seconds = std::chrono::duration<double>(w.end - run.t0).count();
  const int64_t bytes = run.bytes;
  const bool late = w.cut || seconds * 1000 >= kSpeedLimitMs;
  if (!w.done) {
    // The exchange still hangs: what arrived is measured, else time is up.
    speedTimedOut(r);
    if (bytes > 0) finishSpeed(r, bytes, seconds);
    return;
  }
  auto failed = [&](DWORD err) {
    if (late || isTimeoutCode(err)) {
      speedTimedOut(r);
    } else {
      r.Status = "连接失败";
      r.Detail = cnErr(sysErr(err));
    }
  };
  if (!run.answered) return failed(run.sendErr);
  if (run.status < 200 || run.status > 299) {
    r.Status = Format("HTTP %d", run.status);
    r.Detail = "测试地址返回非 2xx 状态，无法测速";
    return;
  }
  // A body cut by the limit or the network still measures what arrived: a
  // large file stopped at 15 s gives the rate over its first part.
  if (bytes == 0 && (run.readErr != 0 || late)) return failed(run.readErr);
  finishSpeed(r, bytes, seconds);
}

}  // namespace

SpeedResult RunSpeedTest(std::string_view typed, std::string_view fallback) {
  SpeedResult r;
  std::string_view t = TrimSpace(typed);
  r.URL = std::string(t.empty() ? fallback : t);
  r.TestedAt = nowText();
  if (Error refused = speedAddressProblem(r.URL, &r.Detail)) {
    r.Status = refused.text();
    return r;
  }
  auto failBuild = [&](DWORD e) {
    r.Status = "请求创建失败";
    r.Detail = cnErr(sysErr(e));
    return r;
  };
  auto run = std::make_shared<SpeedRun>();
  if (DWORD e = openSpeedRequest(r.URL, *run)) return failBuild(e);
  DWORD startErr = 0;
  auto waited = runWithLimit(run, &startErr);
  if (!waited) return failBuild(startErr);
  speedOutcome(*run, *waited, r);
  return r;
}

}  // namespace hx::net
