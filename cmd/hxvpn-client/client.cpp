// State, log ring, routing and dialling, connect and disconnect.
#include "client.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <thread>

#include "rules.h"
#include "sysproxy.h"

namespace hx::vpn {

// ---- routing ----

void Client::initRules() {
  // Builds a complete new rule set outside the lock and swaps the pointer in at the end, so a dial
  // in progress keeps the set it started with.
  auto c = currentConfig();
  auto r = std::make_shared<Rules>();
  r->mode = c->mode == "whitelist" ? "whitelist" : "global";
  r->custom = normalizeRules(c->whitelist.value_or(std::vector<std::string>{}));
  if (r->mode == "whitelist") {
    addLog("分流模式：白名单（内置 %d 条 + 自定义 %d 条）", int64_t(builtinRules().size()), int64_t(r->custom.size()));
  } else {
    addLog("分流模式：全局（全部走隧道）");
  }
  std::lock_guard<std::mutex> lk(rulesMu_);
  rules_ = std::move(r);
}

// The lock covers only the copying of the pointer; the returned reference keeps a replaced set
// alive until its reader is done.
std::shared_ptr<const Client::Rules> Client::rules() {
  std::lock_guard<std::mutex> lk(rulesMu_);
  return rules_;
}

namespace {

// A target connection that takes itself off the live count once, at its
// first close, although both copiers of a relay close it.
class CountedConn : public proto::Conn {
 public:
  // Takes over a connection that counted() has already added to connsLive; creating one elsewhere
  // without that step would push the count too low.
  CountedConn(ConnPtr c, ProxyStats& s) : c_(std::move(c)), stats_(s) {}
  // Also takes a connection off the count when it is dropped without an explicit Close.
  ~CountedConn() override { Close(); }
  long Read(char* b, size_t n, std::string* e) override { return c_->Read(b, n, e); }
  Error WriteAll(std::string_view b) override { return c_->WriteAll(b); }
  void SetDeadline(int ms) override { c_->SetDeadline(ms); }
  void CloseWrite() override { c_->CloseWrite(); }
  void Close() override {
    // exchange returns the earlier value, so only the first caller subtracts: with connsLive at 3,
    // two Close calls and the destructor leave 2.
    if (!done_.exchange(true)) stats_.connsLive.fetch_sub(1);
    c_->Close();
  }

 private:
  ConnPtr c_;
  ProxyStats& stats_;
  std::atomic<bool> done_{false};
};

// Wall clock seconds, for the handshake and the start time. Durations in this file use
// steady_clock, which a change of the system time does not disturb.
int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Five digits at most keep stoi from overflowing. "00080" gives 80 and "0" is accepted, while
// "70000" fails the range check; on failure port is untouched.
bool portNumber(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5 || !AllDigits(text)) return false;
  int v = std::stoi(text);
  if (v > 65535) return false;
  *port = uint16_t(v);
  return true;
}
}  // namespace

// conns is a running total, while connsLive is taken back by the wrapper. Both dialling paths call
// this only after success, so failed attempts are not counted.
ConnPtr Client::counted(ConnPtr c) {
  stats_.conns.fetch_add(1);
  stats_.connsLive.fetch_add(1);
  return std::make_unique<CountedConn>(std::move(c), stats_);
}

std::string Client::currentMode() { return rules()->mode; }
std::vector<std::string> Client::currentRules() { return rules()->custom; }

ConnPtr Client::dialTarget(const std::string& target, int timeoutMs, std::string* err) {
  auto r = rules();
  // A target that does not split is no listed host: it goes through the tunnel.
  Result<proto::HostPort> hp = proto::SplitHostPort(target);
  // In whitelist mode a listed host takes the tunnel and an unlisted one is dialled directly. In
  // global mode the host is not matched at all.
  if (r->mode == "whitelist" && hp.ok() && !matchWhitelist(hp->host, r->custom)) {
    addLog("→ %s · 直连", target);
    return directDial(target, timeoutMs, err);
  }
  addLog("→ %s · 隧道", target);
  return connectViaTunnel(target, timeoutMs, err);
}

ConnPtr Client::directDial(const std::string& target, int timeoutMs, std::string* err) {
  uint16_t port = 0;
  Result<proto::HostPort> hp = proto::SplitHostPort(target);
  if (!hp.ok() || !portNumber(hp->port, &port)) {
    *err = "直连 " + target + " 失败: dial tcp " + target + ": address invalid";
    return nullptr;
  }
  proto::NetError ne;
  ConnPtr c = proto::DialTCP(hp->host, port, timeoutMs, &ne);
  if (!c) {
    *err = "直连 " + target + " 失败: " + ne.text;
    return nullptr;
  }
  return counted(std::move(c));
}

// Gives the common failures a readable cause; other kinds keep the network layer's own text.
std::string unwrapTLSErr(const proto::NetError& e) {
  switch (e.kind) {
    case proto::NetErr::NotTLS: return "对端不是禾岫VPN 服务端（端口协议不符）";
    case proto::NetErr::Refused: return "连接被拒绝（服务未启动或端口不对）";
    case proto::NetErr::Timeout: return "连接超时（网络不通或防火墙拦截）";
    default: return e.text;
  }
}

ConnPtr Client::dialTLS(int timeoutMs, std::string* err) {
  auto c = currentConfig();
  std::string addr = Format("%s:%d", c->server, int64_t(c->port));
  std::string host = c->server;
  // "[::1]" becomes "::1", the form the address parser and the dialler get. The size test also
  // keeps front() and back() off an empty string.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned char ip[16];
  bool isIP = proto::ParseIPv4(host, ip) || proto::ParseIPv6(host, ip);
  proto::TlsOptions o;
  o.fingerprint = c->fingerprint;
  // The TLS server name extension carries host names, not address literals, so it stays empty for
  // an IP; host is passed on in either case.
  o.serverName = isIP ? "" : host;
  o.host = host;
  proto::NetError ne;
  ConnPtr conn = proto::DialTLS(host, uint16_t(c->port), o, timeoutMs, &ne);
  // A fingerprint mismatch keeps its own text instead of being reported as a failure to reach the
  // server.
  if (!conn) {
    *err = ne.kind == proto::NetErr::PinMismatch ? ne.text : "无法连接 " + addr + ": " + unwrapTLSErr(ne);
    return nullptr;
  }
  return conn;
}

ConnPtr Client::connectViaTunnel(const std::string& target, int timeoutMs, std::string* err) {
  auto start = std::chrono::steady_clock::now();
  ConnPtr c = dialTLS(timeoutMs, err);
  if (!c) return nullptr;
  auto cfg = currentConfig();
  // The handshake gets what dialling left of the timeout plus five seconds: with 10000 ms allowed
  // and 3000 spent, 12000 remain. The floor of 1 matters because 0 is the value that lifts the
  // deadline below.
  int left =
      timeoutMs + 5000 -
      int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  c->SetDeadline(left > 1 ? left : 1);
  std::string e;
  proto::AuthResult ar = proto::ClientAuth(*c, proto::kTagProxy, cfg->password, nowUnix(), &e);
  if (ar == proto::AuthResult::Refused) {
    *err = "认证失败：请检查密码";
    return nullptr;
  }
  if (ar != proto::AuthResult::Ok) {
    *err = "服务端握手失败: " + e;
    return nullptr;
  }
  // A target without a usable host and port still goes to the server (as an
  // empty host or port 0): the server's refusal is the reason the caller shows.
  Result<proto::HostPort> hp = proto::SplitHostPort(target);
  proto::HostPort where = hp.ok() ? *hp : proto::HostPort{};
  uint16_t port = 0;
  (void)portNumber(where.port, &port);  // leaves 0 when the port does not parse
  if (Error we = proto::WriteMsg(*c, proto::MsgConnect, proto::EncodeTarget(where.host, port))) {
    *err = "发送 CONNECT 失败: " + we.text();
    return nullptr;
  }
  Result<proto::Msg> answer = proto::ReadMsg(*c);
  if (!answer.ok()) {
    *err = "等待 CONNECT 响应失败: " + answer.error().text();
    return nullptr;
  }
  // Any other message type counts as a refusal, and its payload is shown as the reason.
  if (answer->type != proto::MsgConnected) {
    *err = "服务端连接目标失败(" + target + "): " + answer->payload;
    return nullptr;
  }
  // The handshake's deadline must not carry over to the relayed traffic.
  c->SetDeadline(0);
  return counted(std::move(c));
}

// ---- connect / disconnect ----

Error validateConfig(const Config& c) {
  // The first failing check is the one reported, and an empty error means valid. Text made only of
  // spaces counts as missing.
  if (TrimSpace(c.server).empty()) return "请先填写服务器地址";
  if (c.port < 1 || c.port > 65535) return Format("服务端端口无效: %d", int64_t(c.port));
  if (TrimSpace(c.password).empty()) return "请先填写认证密码";
  return "";
}

// Runs the real TLS and password handshake but asks for no target, so a wrong address or password
// shows before the local port is opened. The connection bypasses counted() and leaves the
// connection counters alone.
Error Client::probeServer() {
  auto start = std::chrono::steady_clock::now();
  std::string err;
  ConnPtr c = dialTLS(5000, &err);
  if (!c) return err;
  auto cfg = currentConfig();
  c->SetDeadline(5000);
  proto::AuthResult ar = proto::ClientAuth(*c, proto::kTagProxy, cfg->password, nowUnix(), &err);
  if (ar == proto::AuthResult::Refused) return "认证失败：请检查密码";
  if (ar != proto::AuthResult::Ok) return "服务端握手失败: " + err;
  // Covers dialling and authentication together.
  stats_.probeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  addLog("服务端握手成功 %s:%d", cfg->server, int64_t(cfg->port));
  c->Close();
  return "";
}

// The order matters: check, probe, rebuild the rules, listen, start accepting, and only then point
// the system proxy here. A failure up to listening returns with running still 0.
Error Client::doConnect() {
  ProxyStats& s = stats_;
  if (s.running.load()) return "";
  int32_t expect = 0;
  // One caller gets through; another arriving meanwhile is told so at once instead of waiting.
  // Reset clears the flag on every return below.
  if (!s.connecting.compare_exchange_strong(expect, 1)) return "正在连接中，请稍候";
  struct Reset {
    ProxyStats& s;
    ~Reset() { s.connecting = 0; }
  } reset{s};
  auto cfg = currentConfig();
  if (std::string e = validateConfig(*cfg); !e.empty()) {
    s.SetLastError(e);
    addLog("配置错误: %v", e);
    return e;
  }
  if (std::string e = probeServer(); !e.empty()) {
    s.SetLastError(e);
    addLog("服务端探测失败: %v", e);
    return e;
  }
  initRules();
  // Read again because the configuration may have been replaced while the probe ran.
  cfg = currentConfig();
  Result<std::unique_ptr<proto::Listener>> listening = proto::Listener::Listen(uint16_t(cfg->localPort));
  if (!listening.ok()) {
    const Error& lerr = listening.error();
    s.SetLastError("本地端口监听失败: " + lerr.text());
    addLog("本地端口 %d 监听失败: %v", int64_t(cfg->localPort), lerr.text());
    return lerr;
  }
  // Shared by listener_ and the accept thread, so a disconnect can close it without destroying it
  // under the loop.
  std::shared_ptr<proto::Listener> l = std::move(*listening);
  {
    std::lock_guard<std::mutex> lk(listenerMu_);
    listener_ = l;
  }
  s.running = 1;  // before the loop starts, so its failures are logged while connected
  std::thread([this, l] { acceptLoop(l); }).detach();
  // A failure here is only logged: the local proxy is already listening, so the connect still
  // succeeds.
  if (cfg->autoProxy) {
    std::string e = switchOnKeeping(keptPathFor(configPath()), cfg->localPort, cfg->proxyBypass);
    if (!e.empty()) {
      addLog("系统代理设置失败: %v（本地代理仍可用）", e);
    } else {
      addLog("系统代理已指向 127.0.0.1:%d", int64_t(cfg->localPort));
    }
  }
  s.startedAt = nowUnix();
  s.SetLastError("");
  addLog("已连接：本地 127.0.0.1:%d → %s:%d", int64_t(cfg->localPort), cfg->server, int64_t(cfg->port));
  return "";
}

void Client::doDisconnect(bool quiet) {
  std::shared_ptr<proto::Listener> l;
  {
    std::lock_guard<std::mutex> lk(listenerMu_);
    // Moving out leaves listener_ null, so a second disconnect finds nothing to close.
    l = std::move(listener_);
  }
  stats_.running = 0;
  if (l) l->Close();
  if (currentConfig()->autoProxy) {
    // Only what this run switched on, and only while it still points at us:
    // the user's own proxy settings come back as they were.
    std::string e;
    // False with an empty error means there was nothing to put back, which is not logged.
    if (restoreKept(keptPathFor(configPath()), false, &e)) {
      if (!quiet) addLog("系统代理已恢复直连");
    } else if (!e.empty()) {
      addLog("清除系统代理失败: %v", e);
    }
  }
}

void Client::restoreStaleSystemProxy() {
  std::string e;
  // Uses the same kept file as doDisconnect but does not look at autoProxy, which may have been
  // changed since the earlier run.
  if (restoreKept(keptPathFor(configPath()), true, &e)) {
    addLog("已恢复上次异常退出前的系统代理设置");
  } else if (!e.empty()) {
    addLog("清除系统代理失败: %v", e);
  }
}

}  // namespace hx::vpn
