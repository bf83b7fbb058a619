/*
 * Holds one control connection to the server and relays the visitors it announces to local
 * targets. connectLoop, on a single thread, waits for a request and runs connectOnce, which dials,
 * authenticates, registers the mappings and stays in readLoop until the session ends. Accepts are
 * handled on threads of their own, each opening a local connection and a second server connection.
 * An empty Error from a session means a wanted disconnect, a text means a failure to retry; the
 * connected flag decides which. The threads are detached and use this, so the Engine must outlive
 * them.
 */
#include "engine.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <thread>

#include "frame/text.h"

namespace hx::tunnel {

namespace {

int64_t nowUnix() { return int64_t(std::time(nullptr)); }

// Big-endian: id 258 (0x0102) becomes six zero bytes, then 01 and 02.
std::string beID(uint64_t id) {
  std::string b(8, '\0');
  for (int i = 0; i < 8; ++i) b[size_t(i)] = char(id >> (56 - 8 * i));
  return b;
}

// ClientAuth reports its failure as text here, not as a NetErr kind, so a timeout is recognised by
// the word.
bool isTimeout(const std::string& text) { return text.find("timeout") != std::string::npos; }

proto::TlsOptions tlsOptions(const Config& c) {
  proto::TlsOptions o;
  o.fingerprint = c.fingerprint;
  o.host = c.server;  // no server name is sent
  return o;
}

// TCP, TLS and the proof to the server in force; on failure *ne says which.
std::unique_ptr<proto::Conn> dialServer(const Config& c, proto::NetError* ne, int* stage) {
  *stage = 0;
  // The stage tells connectOnce whether to word a failure as a dial error (0) or a TLS error (1).
  // friendlyDialError states these 8000 ms as 8 seconds on its own, so change both together.
  auto tcp = proto::DialTCP(c.server, uint16_t(c.port), 8000, ne);
  if (!tcp) return nullptr;
  *stage = 1;
  return proto::ClientTLS(std::move(tcp), tlsOptions(c), kHandshakeMs, ne);
}

// Clears the flag on every way out of connectOnce, early returns included.
struct ConnectingGuard {
  explicit ConnectingGuard(TunnelStatus& s) : s_(s) { s_.connecting = true; }
  ~ConnectingGuard() { s_.connecting = false; }
  TunnelStatus& s_;
};

// Counts the running handleAccept threads; the destructor gives the place back on each of its
// returns.
struct LiveGuard {
  explicit LiveGuard(std::atomic<int>& n) : n_(n) { n_++; }
  ~LiveGuard() { n_--; }
  std::atomic<int>& n_;
};

}  // namespace

// Held by shared_ptr on both sides, because the detached ping thread may still be using it after
// connectOnce has returned. stopped is set under the mutex so a waiter cannot miss it.
struct Engine::StopSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  void Stop() {
    {
      std::lock_guard<std::mutex> lk(mu);
      stopped = true;
    }
    cv.notify_all();
  }
};

// A flag, not a queue: several requests made before the loop looks count as one.
void Engine::putRequest() {
  {
    std::lock_guard<std::mutex> lk(reqMu_);
    reqPending_ = true;
  }
  reqCv_.notify_all();
}

// Negative ms waits without limit, 0 just polls, and a positive value is the retry pause. A true
// result has used up the request.
bool Engine::takeRequest(int ms) {
  std::unique_lock<std::mutex> lk(reqMu_);
  auto ready = [this] { return reqPending_; };
  bool got = ms < 0 ? (reqCv_.wait(lk, ready), true) : reqCv_.wait_for(lk, std::chrono::milliseconds(ms), ready);
  if (got) reqPending_ = false;
  return got;
}

void Engine::setCtrl(std::shared_ptr<proto::Conn> c) {
  std::lock_guard<std::mutex> lk(ctrlMu_);
  ctrl_ = std::move(c);
}

// The caller gets its own reference, so the connection object lives on while in use even if
// closeCtrl empties ctrl_ meanwhile.
std::shared_ptr<proto::Conn> Engine::getCtrl() {
  std::lock_guard<std::mutex> lk(ctrlMu_);
  return ctrl_;
}

Error Engine::readLoop(const std::shared_ptr<proto::Conn>& conn) {
  for (;;) {
    Result<proto::Msg> m = proto::ReadMsg(*conn);
    if (!m.ok()) {
      // closeCtrl clears connected before it closes the socket, so a failed read with the flag
      // still set is a drop and is returned as an error. With the flag cleared it was a wanted
      // disconnect, and the error is empty.
      if (status_.connected.load()) return "控制连接断开: " + trimErr(m.error().text());
      return {};
    }
    if (m->type == proto::MsgPong) continue;
    if (m->type == proto::MsgAccept) {
      Result<proto::Accept> a = proto::DecodeAccept(m->payload);
      if (!a.ok()) {
        addLog("Accept 指令异常: %v", a.error().text());
        continue;
      }
      // handleAccept dials and then relays for as long as the visitor stays, which would hold up
      // pongs and further accepts on this thread. The message is captured by value because m ends
      // with this pass.
      std::thread([this, a = *a] { handleAccept(a.id, int(a.remotePort), a.target); }).detach();
      continue;
    }
    addLog("未知指令 0x%02x", int64_t(m->type));
  }
}

void Engine::pingLoop(std::shared_ptr<StopSignal> stop) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(stop->mu);
      // True means stopped; running out the 20 seconds means it is time for a ping.
      if (stop->cv.wait_for(lk, std::chrono::seconds(20), [&] { return stop->stopped; })) return;
    }
    std::string b(8, '\0');
    uint64_t t = uint64_t(nowUnix());
    for (int i = 0; i < 8; ++i) b[size_t(i)] = char(t >> (56 - 8 * i));
    if (Error e = sendCtrl(proto::MsgPing, b)) {
      addLog("保活失败: %v", e.text());
      // Closing ends the blocked read in readLoop, which is what gets the session reported as lost
      // and retried.
      if (auto c = getCtrl()) c->Close();
      return;
    }
  }
}

// Blocks for the whole session, not just for connecting. Failures before setConnected close the
// connection here and return a text.
Error Engine::connectOnce() {
  ConnectingGuard guard(status_);
  // connectLoop recognises this case by the text's prefix, so both must change together.
  if (std::string r = connectBlockedReason(); !r.empty()) return "未完成连接配置：" + r;
  auto cfg = currentConfig();
  std::string addr = serverAddr(*cfg);
  proto::NetError ne;
  int stage = 0;
  std::shared_ptr<proto::Conn> conn = dialServer(*cfg, &ne, &stage);
  if (!conn) return stage == 0 ? friendlyDialError(addr, cfg->server, ne) : friendlyTLSError(ne);
  // The deadline bounds the authentication and, set again below, the wait for the registration
  // answer. It is lifted before readLoop, where the line may be quiet between pings.
  conn->SetDeadline(10000);
  std::string err;
  proto::AuthResult ar = proto::ClientAuth(*conn, proto::kTagTunnel, cfg->password, nowUnix(), &err);
  if (ar != proto::AuthResult::Ok) {
    conn->Close();
    if (ar == proto::AuthResult::Refused) return "认证失败：认证密码与服务端不一致";
    if (isTimeout(err)) return "认证超时：服务器未响应认证请求，请确认端口是否为禾岫服务端";
    return "服务端认证握手失败：" + trimErr(err);
  }
  conn->SetDeadline(0);
  // The check at the top read the settings separately, so they may have been replaced before cfg
  // was taken.
  if (cfg->mappings.empty()) {
    conn->Close();
    return "没有配置任何映射规则";
  }
  if (Error e = proto::WriteMsg(*conn, proto::MsgRegister, registerPayload(*cfg))) {
    conn->Close();
    return "注册映射失败: " + trimErr(e.text());
  }
  conn->SetDeadline(10000);
  Result<proto::Msg> answer = proto::ReadMsg(*conn);
  if (!answer.ok()) {
    conn->Close();
    return "等待注册结果失败: " + trimErr(answer.error().text());
  }
  conn->SetDeadline(0);
  if (answer->type != proto::MsgRegisterResult) {
    conn->Close();
    return Format("注册响应异常: 0x%02x", int64_t(answer->type));
  }
  RegisterResult rr;
  if (!decodeRegisterResult(answer->payload, &rr, &err)) {
    conn->Close();
    return "注册结果解析失败: " + trimErr(err);
  }
  // Partial success is enough: refused ports are logged, and the session goes on if at least one
  // mapping is bound.
  for (const auto& [port, why] : rr.failed) addLog("映射注册失败 :%d → %s", int64_t(port), why);
  if (rr.bound.empty()) {
    conn->Close();
    return "所有映射注册失败，请查看日志";
  }
  // Both are set before readLoop starts, since it takes a read error without the connected flag
  // for a wanted disconnect. The connection goes first, so whoever sees connected can find it.
  setCtrl(conn);
  setConnected(true);
  for (const Mapping& m : rr.bound) {
    {
      // Bound ports start the session with a fresh count of zero.
      std::lock_guard<std::mutex> lk(statsMu_);
      mapStats_[m.remote] = std::make_shared<std::atomic<int64_t>>(0);
    }
    addLog("穿透生效：访客访问 %s:%d → 本机 %s  %s", cfg->server, int64_t(m.remote), m.local, m.desc);
  }
  addLog("已连接服务端 %s:%d（%d 个映射生效）", cfg->server, int64_t(cfg->port), int64_t(rr.bound.size()));
  auto stop = std::make_shared<StopSignal>();
  std::thread([this, stop] { pingLoop(stop); }).detach();
  Error result = readLoop(conn);
  stop->Stop();
  // After a drop this clears the flag and the stored connection and logs the reason. After a
  // manual disconnect both are already cleared and the empty reason logs nothing.
  closeCtrl(result);
  return result;
}

// The outer loop waits for a request; the inner one makes an attempt and up to kRetryMax retries.
// It ends on a wanted disconnect, on incomplete settings, or when the retries are used up.
void Engine::connectLoop() {
  TunnelStatus& s = status_;
  for (;;) {
    takeRequest(-1);
    s.gaveUp = false;
    s.retryAt = 0;
    s.retryNo = 0;
    size_t n = 0;
    for (;;) {
      Error result = connectOnce();
      if (!result) {
        addLog("已手动断开，等待手动连接");
        s.retryNo = 0;
        s.retryAt = 0;
        // Drops a request left over from before the disconnect, which would otherwise redial at
        // once.
        takeRequest(0);
        break;
      }
      s.SetLastError(result.text());
      // Waiting does not fill in missing settings, so no retry is spent and the loop goes back to
      // waiting for a request.
      if (result.text().rfind("未完成连接配置", 0) == 0) {
        s.retryNo = 0;
        s.retryAt = 0;
        addLog("连接已取消：%s", result.text());
        break;
      }
      s.reconnects++;
      if (n >= size_t(kRetryMax)) {
        s.gaveUp = true;
        s.retryNo = kRetryMax;
        s.retryAt = 0;
        addLog("连接失败：已重试 %d 次仍未成功，已暂停自动重连（可点「重试」手动再试）：%s", int64_t(kRetryMax),
               result.text());
        break;
      }
      int d;
      {
        // setRetryDelays may swap the list from another thread, hence the lock. n is below
        // kRetryMax here, and only lists of exactly that length are accepted there.
        std::lock_guard<std::mutex> lk(reqMu_);
        d = delays_[n];
      }
      ++n;
      s.retryNo = int64_t(n);
      // Rounded up to whole seconds: 1500 ms gives 2, and 2000 ms gives 2 as well.
      s.retryAt = nowUnix() + (d + 999) / 1000;
      addLog("第 %d/%d 次重试将在 %d 秒后开始 · 上次失败：%s", int64_t(n), int64_t(kRetryMax), int64_t(d / 1000),
             result.text());
      if (takeRequest(d)) addLog("收到手动重试请求，立即重试");
      s.retryAt = 0;
    }
    s.retryAt = 0;
    if (s.gaveUp.load()) addLog("自动重连已暂停，等待手动「重试」");
  }
}

// Dials and authenticates afresh with the settings of this moment. Null covers every failure; the
// cause is not passed on, so callers log in general terms.
std::unique_ptr<proto::Conn> Engine::newDataConn() {
  auto cfg = currentConfig();
  proto::NetError ne;
  int stage = 0;
  auto c = dialServer(*cfg, &ne, &stage);
  if (!c) return nullptr;
  c->SetDeadline(10000);
  std::string err;
  if (proto::ClientAuth(*c, proto::kTagTunnel, cfg->password, nowUnix(), &err) != proto::AuthResult::Ok) {
    c->Close();
    return nullptr;
  }
  c->SetDeadline(0);
  return c;
}

// The refusal travels on a data connection of its own, which carries the visitor's id.
void Engine::sendReject(uint64_t id) {
  auto dc = newDataConn();
  if (!dc) return;
  // The visitor is turned away either way: a reject the server never gets
  // ends with the connection closed here.
  (void)proto::WriteMsg(*dc, proto::MsgReject, beID(id));
  dc->Close();
}

// Returns when both directions have ended, so the calling thread is taken for the visitor's whole
// stay.
void Engine::relayPair(std::shared_ptr<proto::Conn> data, std::shared_ptr<proto::Conn> local) {
  TunnelStatus& s = status_;
  s.total++;
  // Either side ending ends the pair: the copy that ends first closes both,
  // so the other copy's blocked read ends at once.
  auto copy = [](proto::Conn& from, proto::Conn& to, std::atomic<int64_t>& counter, proto::Conn& a, proto::Conn& b) {
    char buf[32 * 1024];
    int64_t n = 0;
    for (;;) {
      std::string err;
      long k = from.Read(buf, sizeof buf, &err);
      if (k <= 0) break;
      if (to.WriteAll({buf, size_t(k)})) break;
      n += k;
    }
    // Added once when the direction ends, so the byte totals do not move while a transfer is
    // running.
    counter += n;
    a.Close();
    b.Close();
  };
  // The thread carries local to server, the caller server to local. It captures by reference, so
  // it must be joined before this function returns.
  std::thread up([&] { copy(*local, *data, s.bytesUp, *local, *data); });
  copy(*data, *local, s.bytesDown, *local, *data);
  up.join();
}

// ---- status and settings ----

const SecretCodec& secrets() { return vpnui::dpapiCodec(); }
std::string Engine::connectBlockedReason() const { return blockedReason(*currentConfig()); }

int64_t Engine::mapConns(int remote) {
  std::lock_guard<std::mutex> lk(statsMu_);
  auto it = mapStats_.find(remote);
  return it == mapStats_.end() ? 0 : it->second->load();
}

// ---- loop ----

void Engine::setRetryDelays(std::vector<int> ms) {
  // A list of any other length is ignored and the present delays stay.
  std::lock_guard<std::mutex> lk(reqMu_);
  if (ms.size() == size_t(kRetryMax)) delays_ = std::move(ms);
}

// Zero or a negative number brings back the default cap.
void Engine::setMaxDataConns(int n) { dataCap_ = n > 0 ? n : kMaxDataConns; }

void Engine::startConnectLoop() {
  std::call_once(loopOnce_, [this] { std::thread([this] { connectLoop(); }).detach(); });
}

// The request is kept as a flag, so it is not lost if the new thread is not waiting yet.
void Engine::requestConnect() {
  startConnectLoop();
  putRequest();
}

// The start time and the cleared error are stored before the flag, so a reader that sees connected
// also finds them current. Disconnecting leaves both as they were.
void Engine::setConnected(bool on) {
  TunnelStatus& s = status_;
  if (on) {
    s.startedAt = nowUnix();
    s.SetLastError("");
  }
  s.connected = on;
}

// The flag must fall before the socket closes, or readLoop would report a drop and the loop would
// reconnect. The pointer is moved out under the lock, so of two callers just one closes the
// connection, and Close runs unlocked.
void Engine::closeCtrl(const std::string& reason) {
  if (status_.connected.load()) setConnected(false);
  std::shared_ptr<proto::Conn> c;
  {
    std::lock_guard<std::mutex> lk(ctrlMu_);
    c = std::move(ctrl_);
  }
  if (c) c->Close();
  if (!reason.empty() && reason != "正常关闭" && reason != "程序退出") addLog("会话结束: %s", reason);
}

// Leaves the flag and ctrl_ in place on purpose: readLoop then returns an error, and connectLoop
// treats it as a failure to retry.
void Engine::breakCtrl() {
  if (auto c = getCtrl()) c->Close();
}

void Engine::reconnectIfConnected() {
  if (!status_.connected.load()) return;
  breakCtrl();
  requestConnect();
}

Error Engine::sendCtrl(uint8_t type, std::string_view payload) {
  auto c = getCtrl();
  if (!c) return "控制连接未建立";
  // Keeps messages from different threads from mixing on the wire. ctrlMu_ is already released, so
  // a slow write does not keep closeCtrl from closing the connection.
  std::lock_guard<std::mutex> lk(writeMu_);
  return proto::WriteMsg(*c, type, payload);
}

// ---- data connections ----

void Engine::handleAccept(uint64_t id, int remote, std::string target) {
  LiveGuard live(dataLive_);
  // The guard has already counted this visitor, so with a cap of 2 the third one is turned away.
  if (int cap = dataCap_.load(); dataLive_.load() > cap) {
    addLog("访客过多（同时 %d 个），已拒绝 :%d → %s", int64_t(cap), int64_t(remote), target);
    sendReject(id);
    return;
  }
  // The server names the target, but it is dialled only if port and address match a mapping in the
  // current settings, which may be newer than those registered.
  auto cfg = currentConfig();
  bool mapped = false;
  for (const Mapping& m : cfg->mappings)
    if (m.remote == remote && TrimSpace(m.local) == target) mapped = true;
  if (!mapped) {
    addLog("拒绝访客 :%d → %s：不在本机映射列表中", int64_t(remote), target);
    sendReject(id);
    return;
  }
  proto::NetError ne;
  std::unique_ptr<proto::Conn> local;
  Result<proto::HostPort> hp = proto::SplitHostPort(target);
  // Digits and length are checked before stoi, so it cannot throw. "99999" passes the length check
  // and fails the range.
  if (hp.ok() && AllDigits(hp->port) && !hp->port.empty() && hp->port.size() <= 5 && std::stoi(hp->port) <= 65535) {
    local = proto::DialTCP(hp->host, uint16_t(std::stoi(hp->port)), 6000, &ne);
  } else {
    // The log names one cause for every target that gives no usable port,
    // the split's own reason included.
    ne.text = "address " + target + ": missing port in address";
  }
  // The local target is tried first, so an unreachable one is refused before any relay connection
  // to the server is opened.
  if (!local) {
    addLog("本地目标不可达 %s: %v", target, trimErr(ne.text));
    sendReject(id);
    return;
  }
  std::shared_ptr<proto::Conn> lc(std::move(local));
  std::shared_ptr<proto::Conn> dc(newDataConn());
  // No reject is sent, as it would need the same kind of connection that has just failed.
  if (!dc) {
    addLog("数据连接建立失败（服务端不可达）");
    lc->Close();
    return;
  }
  if (Error e = proto::WriteMsg(*dc, proto::MsgBind, beID(id))) {
    addLog("数据连接注册失败: %v", e.text());
    dc->Close();
    lc->Close();
    return;
  }
  {
    std::lock_guard<std::mutex> lk(statsMu_);
    auto it = mapStats_.find(remote);
    if (it != mapStats_.end()) (*it->second)++;
  }
  addLog("[转发] 访客 :%d → %s", int64_t(remote), target);
  relayPair(dc, lc);
}

// ---- texts ----

std::string serverAddr(const Config& c) {
  // A colon in the server means an IPv6 literal, which needs brackets: "::1" with 443 gives
  // "[::1]:443".
  if (c.server.find(':') != std::string::npos) return Format("[%s]:%d", c.server, int64_t(c.port));
  return Format("%s:%d", c.server, int64_t(c.port));
}

// The error kind is tried first, then words in the lower-cased text, and the first match wins. A
// text with both "lookup" and "timeout" and no telling kind is thus reported as a name that cannot
// be resolved.
std::string friendlyDialError(const std::string& addr, const std::string& server, const proto::NetError& e) {
  std::string low = ToLowerASCII(e.text);
  auto has = [&](std::string_view s) { return low.find(s) != std::string::npos; };
  std::string timeout = Format("连接超时：%s 在 %d 秒内无响应", addr, int64_t(8));
  if (e.kind == proto::NetErr::Timeout) return timeout;
  if (e.kind == proto::NetErr::Refused || has("refused")) return Format("地址不可达：%s 拒绝连接", addr);
  if (has("no such host") || has("not known") || has("lookup")) return Format("地址不可达：无法解析域名「%s」", server);
  if (has("unreachable")) return Format("地址不可达：网络不通（%s）", addr);
  if (has("timeout")) return timeout;
  return Format("无法连接服务端 %s：%v", addr, trimErr(e.text));
}

std::string friendlyTLSError(const proto::NetError& e) {
  std::string t = oneLine(e.text);
  if (e.kind == proto::NetErr::Timeout) return "连接超时：TLS 握手超时（该端口可能不是禾岫服务端）";
  // Certificate failures are told apart by the word, in Chinese or English, so the TLS layer's
  // texts must keep containing it.
  if (t.find("证书") != std::string::npos || t.find("certificate") != std::string::npos) return "证书校验失败：" + t;
  return "TLS 握手失败：" + t;
}

std::string oneLine(std::string_view s) {
  std::string a(s);
  for (char& c : a)
    if (c == '\r' || c == '\n') c = ' ';
  std::string b;
  for (size_t i = 0; i < a.size(); ++i) {
    // Pairs are merged in a single pass: "\r\n" becomes one space, while four spaces become two.
    if (a[i] == ' ' && i + 1 < a.size() && a[i + 1] == ' ') {
      b.push_back(' ');
      ++i;
    } else {
      b.push_back(a[i]);
    }
  }
  return std::string(TrimSpace(b));
}

std::string trimErr(std::string_view s) {
  if (s.size() <= 140) return std::string(s);
  return std::string(s.substr(0, 140)) + "…";
}

std::string registerPayload(const Config& c) {
  json::Value list = json::Value::array();
  for (const Mapping& m : c.mappings) list.push_back(mappingJSON(m));
  json::Value v = json::Value::object();
  v["id"] = c.clientID;
  v["mappings"] = std::move(list);
  return json::Write(v);
}

// A missing or null list counts as empty; connectOnce then takes an empty bound list as failure.
// Entries are appended as they are read, so *out may be partly filled on false.
bool decodeRegisterResult(std::string_view payload, RegisterResult* out, std::string* err) {
  auto doc = json::Parse(payload, err);
  if (!doc) return false;
  if (!doc->is_object()) {
    *err = "json: cannot unmarshal " + std::string(doc->type_name()) + " into registerResult";
    return false;
  }
  if (const json::Value* b = json::Member(*doc, "bound"); b && !b->is_null()) {
    if (!b->is_array()) return *err = "json: cannot unmarshal bound into a list", false;
    for (const json::Value& e : *b) {
      Mapping m;
      if (!json::Get(e, "remote", m.remote) || !json::Get(e, "local", m.local) || !json::Get(e, "desc", m.desc))
        return *err = "json: cannot unmarshal a bound mapping", false;
      out->bound.push_back(m);
    }
  }
  if (const json::Value* f = json::Member(*doc, "failed"); f && !f->is_null()) {
    if (!f->is_array()) return *err = "json: cannot unmarshal failed into a list", false;
    for (const json::Value& e : *f) {
      int port = 0;
      std::string why;
      if (!json::Get(e, "remote", port) || !json::Get(e, "error", why))
        return *err = "json: cannot unmarshal a failed mapping", false;
      out->failed.emplace_back(port, why);
    }
  }
  return true;
}

}  // namespace hx::tunnel
