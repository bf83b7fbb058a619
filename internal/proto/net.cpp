// TCP, the loopback listener and the Schannel TLS client.
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include "internal/proto/net.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/text.h"

namespace hx::proto {

// Runs WSAStartup once per process, and threads that arrive meanwhile wait in call_once until it
// is done. DialTCP and Listen call this themselves before their first socket call.
void NetInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

namespace {

// Gives the system's text for a Winsock code with the number behind it, as in "... (WSA 10061)",
// or just "WSA 10061" when the system has no text. Inserts stay unexpanded because no arguments
// are passed, and trimming takes off the line break that system messages end with.
std::string wsaText(int code) {
  wchar_t* msg = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 DWORD(code), 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string t = msg ? std::string(TrimSpace(Narrow(msg))) : std::string();
  // The system allocated this buffer (FORMAT_MESSAGE_ALLOCATE_BUFFER), so it goes back through
  // LocalFree; Narrow's result has been copied into t by now.
  if (msg) LocalFree(msg);
  char code_[32];
  std::snprintf(code_, sizeof code_, "WSA %d", code);
  return t.empty() ? std::string(code_) : t + " (" + code_ + ")";
}

NetErr kindOf(int wsa) {
  switch (wsa) {
    case WSAECONNREFUSED: return NetErr::Refused;
    case WSAETIMEDOUT: return NetErr::Timeout;
    default: return NetErr::Other;
  }
}

void setErr(NetError* e, NetErr k, std::string t) {
  if (e) {
    e->kind = k;
    e->text = std::move(t);
  }
}

// A blocking socket owned by the object. One thread may sit in Read or WriteAll while another
// calls Close. Close leaves the handle open and the destructor releases it, so its number cannot
// pass to another socket while a cancelled call is still returning. The destructor does not wait
// for calls in flight: they must be over before the object goes.
class TcpConn : public Conn {
 public:
  explicit TcpConn(SOCKET s) : s_(s) {
    BOOL on = TRUE;
    // Turns off Nagle's algorithm, so a small write goes out at once instead of waiting for
    // earlier data to be acknowledged.
    setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Large socket buffers: a relay moves bulk data, and each call into the
    // socket layer costs more than the copy.
    int size = 4 << 20;
    setsockopt(s_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    setsockopt(s_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
  }
  ~TcpConn() override { closesocket(s_); }
  // Returns the byte count, 0 at the end of the stream and -1 on an error. The err text can be set
  // along with 0 when this side closed the connection, so callers must go by the number and not by
  // the text.
  long Read(char* buf, size_t n, std::string* err) override {
    InCall in(calls_);
    if (closed_) {
      if (err) *err = "use of closed connection";
      return 0;
    }
    // recv takes an int length, so a larger n is cut to 1 GiB. A short read is normal; ReadFull is
    // the one that loops for an exact count.
    int got = recv(s_, buf, int(n > (1 << 30) ? (1 << 30) : n), 0);
    if (got >= 0) return got;
    int e = WSAGetLastError();
    if (err) *err = e == WSAETIMEDOUT ? "i/o timeout" : wsaText(e);
    // Our own Close ended it: an end of stream for relays.
    return closed_ ? 0 : -1;
  }
  Error WriteAll(std::string_view b) override {
    InCall in(calls_);
    while (!b.empty()) {
      if (closed_) return "use of closed connection";
      // send may accept only part of the data, so the accepted part is dropped from the front and
      // the loop goes on. An error midway leaves the earlier part already sent.
      int n = send(s_, b.data(), int(b.size() > (1 << 30) ? (1 << 30) : b.size()), 0);
      if (n <= 0) {
        int e = WSAGetLastError();
        return e == WSAETIMEDOUT ? Error("i/o timeout", DWORD(e), ErrorKind::Timeout) : Error(wsaText(e), DWORD(e));
      }
      b.remove_prefix(size_t(n));
    }
    return {};
  }
  // Zero or less turns the timeouts off, since Winsock takes 0 as waiting without limit. The time
  // counts for each recv or send by itself, not for a whole WriteAll.
  void SetDeadline(int ms) override {
    DWORD v = ms > 0 ? DWORD(ms) : 0;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&v), sizeof v);
    setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Close() override {
    // Set before the shutdown, so that a Read it wakes finds closed_ true and reports an end of
    // stream instead of an error.
    closed_ = true;
    shutdown(s_, SD_BOTH);
    // A send blocked on a peer that vanished is not woken by the shutdown
    // (Wine leaves it waiting for room that never comes); cancelling the
    // handle's pending calls ends it. A call that had begun but not yet
    // reached the socket layer misses that cancel and then waits for ever,
    // so the cancel is repeated until every call in flight has returned;
    // calls that begin later see closed_ and do not wait at all.
    HANDLE h = reinterpret_cast<HANDLE>(s_);
    CancelIoEx(h, nullptr);
    // Ends as soon as no call is inside, and otherwise after 400 rounds of 5 ms, about two
    // seconds, so Close cannot hang here.
    for (int i = 0; calls_.load() > 0 && i < 400; ++i) {
      Sleep(5);
      CancelIoEx(h, nullptr);
    }
  }
  void CloseWrite() override { shutdown(s_, SD_SEND); }
  SOCKET sock() const { return s_; }

 private:
  // Counts a thread in Read or WriteAll, from before it looks at closed_
  // until it has left the socket layer: Close sees either the count or the
  // caller sees closed_.
  struct InCall {
    explicit InCall(std::atomic<int>& n) : n_(n) { n_.fetch_add(1); }
    ~InCall() { n_.fetch_sub(1); }
    std::atomic<int>& n_;
  };

  SOCKET s_;
  std::atomic<bool> closed_{false};
  std::atomic<int> calls_{0};
};

// Connects one address within the time left; the socket is blocking again
// when it returns.
SOCKET connectOne(const addrinfo* ai, int timeoutMs, int* wsa) {
  SOCKET s = socket(ai->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *wsa = WSAGetLastError();
    return s;
  }
  // Non-blocking for the connect alone, so that select can bound the wait; a blocking connect
  // would run to the system's own limit.
  u_long nb = 1;
  ioctlsocket(s, FIONBIO, &nb);
  if (connect(s, ai->ai_addr, int(ai->ai_addrlen)) != 0) {
    int e = WSAGetLastError();
    if (e != WSAEWOULDBLOCK) {
      *wsa = e;
      closesocket(s);
      return INVALID_SOCKET;
    }
    fd_set w, x;
    FD_ZERO(&w);
    FD_ZERO(&x);
    FD_SET(s, &w);
    // Winsock reports a finished connect in the write set and a failed one in the exception set,
    // so both are watched; SO_ERROR then gives the reason.
    FD_SET(s, &x);
    // Milliseconds split into seconds and microseconds: 2500 becomes 2 s and 500 * 1000 = 500000
    // us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = select(0, nullptr, &w, &x, &tv);
    if (r == 0) {
      *wsa = WSAETIMEDOUT;
      closesocket(s);
      return INVALID_SOCKET;
    }
    int soerr = 0;
    int len = sizeof soerr;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
    if (r < 0 || soerr != 0 || FD_ISSET(s, &x)) {
      *wsa = soerr ? soerr : (r < 0 ? WSAGetLastError() : WSAECONNREFUSED);
      closesocket(s);
      return INVALID_SOCKET;
    }
  }
  // TcpConn counts on recv and send waiting, and its timeouts apply to blocking calls.
  nb = 0;
  ioctlsocket(s, FIONBIO, &nb);
  return s;
}

}  // namespace

// Repeats Read until n bytes are in. A stream that ends early gives the error "EOF" although part
// of buf may be filled by then; an n of 0 succeeds without reading.
Error Conn::ReadFull(char* buf, size_t n) {
  while (n > 0) {
    std::string e;
    long got = Read(buf, n, &e);
    if (got <= 0) return got == 0 ? Error("EOF") : Error(std::move(e));
    buf += got;
    n -= size_t(got);
  }
  return {};
}

// Splits at the last colon, or behind the bracket for an IPv6 literal. The port stays text and is
// not checked to be a number, and empty parts pass: ":80" gives an empty host, which DialTCP takes
// as 127.0.0.1.
Result<HostPort> SplitHostPort(std::string_view hp) {
  auto fail = [&](const char* why) { return Error("address " + std::string(hp) + ": " + why); };
  HostPort r;
  if (!hp.empty() && hp[0] == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 >= hp.size() || hp[end + 1] != ':') return fail("missing port in address");
    // For "[::1]:443" end is 4, so the host is the 3 characters from index 1, "::1", and the port
    // starts at index 6.
    r.host = std::string(hp.substr(1, end - 1));
    r.port = std::string(hp.substr(end + 2));
    if (r.port.find(':') != std::string::npos) return fail("too many colons in address");
    return r;
  }
  size_t c = hp.rfind(':');
  if (c == std::string_view::npos) return fail("missing port in address");
  // Without brackets, "::1:443" does not show where the address ends, so a second colon is
  // refused.
  if (hp.substr(0, c).find(':') != std::string_view::npos) return fail("too many colons in address");
  r.host = std::string(hp.substr(0, c));
  r.port = std::string(hp.substr(c + 1));
  return r;
}

std::unique_ptr<Conn> DialTCP(const std::string& host, uint16_t port, int timeoutMs, NetError* err) {
  NetInit();
  // One deadline covers all the addresses of the host. It is set before the lookup, so a lookup of
  // 1000 ms out of 5000 leaves the first connect 4000.
  ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs > 0 ? timeoutMs : 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* res = nullptr;
  std::string h = host.empty() ? "127.0.0.1" : host;
  int rc = getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (rc != 0) {
    setErr(err, NetErr::Other, "lookup " + h + ": " + wsaText(rc));
    return nullptr;
  }
  // Reported as it stands only if the list is empty; each failed attempt overwrites it, so the
  // last address tried decides the error.
  int wsa = WSAHOST_NOT_FOUND;
  SOCKET s = INVALID_SOCKET;
  for (addrinfo* ai = res; ai && s == INVALID_SOCKET; ai = ai->ai_next) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      wsa = WSAETIMEDOUT;
      break;
    }
    s = connectOne(ai, int(deadline - now), &wsa);
  }
  freeaddrinfo(res);
  if (s == INVALID_SOCKET) {
    NetErr k = kindOf(wsa);
    setErr(err, k, k == NetErr::Timeout ? "dial tcp " + h + ": i/o timeout" : "dial tcp " + h + ": " + wsaText(wsa));
    return nullptr;
  }
  return std::make_unique<TcpConn>(s);
}

// ---- listener ----

Listener::~Listener() {
  // The all-ones value marks a listener without a socket. Close leaves it behind, so the
  // destructor does not close the same handle twice.
  if (sock_ != ~uintptr_t(0)) closesocket(SOCKET(sock_));
}

Result<std::unique_ptr<Listener>> Listener::Listen(uint16_t port) {
  NetInit();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    int e = WSAGetLastError();
    return Error(wsaText(e), DWORD(e));
  }
  BOOL on = TRUE;
  // Keeps another socket from binding the same port while this one holds it, even one that sets
  // SO_REUSEADDR.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, SOMAXCONN) != 0) {
    // Read before closesocket, which can replace the thread's last error.
    int e = WSAGetLastError();
    closesocket(s);
    return Error("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + wsaText(e), DWORD(e));
  }
  int len = sizeof a;
  // For port 0 the system picks a free port, and reading the address back is how port_ gets the
  // real number.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  auto l = std::unique_ptr<Listener>(new Listener);
  l->sock_ = uintptr_t(s);
  l->port_ = ntohs(a.sin_port);
  return l;
}

Result<std::unique_ptr<Conn>> Listener::Accept() {
  SOCKET c = accept(SOCKET(sock_), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    int e = WSAGetLastError();
    return Error(wsaText(e), DWORD(e));
  }
  return std::unique_ptr<Conn>(std::make_unique<TcpConn>(c));
}

void Listener::Close() {
  // closesocket ends a blocked accept; the handle is not reused meanwhile
  // because the object keeps it marked closed.
  SOCKET s = SOCKET(sock_);
  sock_ = ~uintptr_t(0);
  if (s != INVALID_SOCKET) closesocket(s);
}

// ---- TLS ----

Error PlatformChainCheck(const void* certContext, const std::string& host) {
  auto cert = static_cast<PCCERT_CONTEXT>(certContext);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Success here means only that a chain was built, not that it is trusted; the policy check below
  // decides that. The certificate's own store is passed so that intermediates the server sent can
  // be used.
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain)) {
    return Format("证书链校验失败: 0x%x", int64_t(GetLastError()));
  }
  // Has to outlive the policy call, as ssl keeps just a pointer to its text.
  std::wstring name = Widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA pp{};
  pp.cbSize = sizeof pp;
  pp.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS st{};
  st.cbSize = sizeof st;
  BOOL ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &pp, &st);
  CertFreeCertificateChain(chain);
  // ok tells whether the check could run; its verdict is in st.dwError.
  if (!ok) return Format("证书链校验失败: 0x%x", int64_t(GetLastError()));
  if (st.dwError != 0) {
    const char* why = "证书不受信任";
    switch (LONG(st.dwError)) {
      case CERT_E_UNTRUSTEDROOT: why = "证书由不受信任的机构签发"; break;
      case CERT_E_CN_NO_MATCH: why = "证书与服务器地址不符"; break;
      case CERT_E_EXPIRED: why = "证书已过期或尚未生效"; break;
      default: break;
    }
    return Format("%s (0x%08x)", why, int64_t(uint32_t(st.dwError)));
  }
  return "";
}

namespace {

std::string secText(SECURITY_STATUS st) {
  char b[64];
  std::snprintf(b, sizeof b, "TLS 握手失败 (SEC 0x%08lx)", (unsigned long)st);
  return b;
}

// A Schannel client stream over a TcpConn it owns. Handshake must succeed before Read or WriteAll,
// which use the context and record sizes it sets up. Received bytes gather in enc_, are decrypted
// into plain_, and leave through Read from plainPos_ on. Reading and writing have separate locks,
// so one thread can do each at the same time; Close takes neither, so it can end a Read that is
// blocked while holding readMu_.
class TlsConn : public Conn {
 public:
  TlsConn(std::unique_ptr<TcpConn> tcp) : tcp_(std::move(tcp)) {}
  ~TlsConn() override {
    if (haveCtx_) DeleteSecurityContext(&ctx_);
    if (haveCred_) FreeCredentialsHandle(&cred_);
  }

  // Credentials, the token exchange, then the peer's certificate against the
  // pin or the chain.
  bool Handshake(const TlsOptions& o, NetError* err) {
    if (!acquireCredentials(err) || !exchangeTokens(o.serverName, err)) return false;
    if (QueryContextAttributesW(&ctx_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
      setErr(err, NetErr::Other, "TLS 握手失败: 无法读取记录大小");
      return false;
    }
    return verifyPeer(o, err);
  }

  long Read(char* buf, size_t n, std::string* err) override {
    std::lock_guard<std::mutex> lk(readMu_);
    for (;;) {
      // Text left from an earlier call goes out first: 16000 decrypted bytes read with an n of
      // 4096 come out as 4096 three times and then 3712.
      if (plainPos_ < plain_.size()) {
        size_t k = std::min(n, plain_.size() - plainPos_);
        std::memcpy(buf, plain_.data() + plainPos_, k);
        plainPos_ += k;
        return long(k);
      }
      if (eof_) return 0;
      if (!enc_.empty()) {
        SecBuffer b[4] = {{ULONG(enc_.size()), SECBUFFER_DATA, enc_.data()},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc d{SECBUFFER_VERSION, 4, b};
        // Decrypts in place: the buffers it hands back point into enc_. The text and the left-over
        // bytes are therefore copied out before enc_ is replaced.
        SECURITY_STATUS st = DecryptMessage(&ctx_, &d, 0, nullptr);
        if (st == SEC_E_OK || st == SEC_I_RENEGOTIATE || st == SEC_I_CONTEXT_EXPIRED) {
          plain_.clear();
          plainPos_ = 0;
          std::string extra;
          for (auto& x : b) {
            if (x.BufferType == SECBUFFER_DATA && x.cbBuffer) plain_.assign(static_cast<char*>(x.pvBuffer), x.cbBuffer);
            if (x.BufferType == SECBUFFER_EXTRA && x.cbBuffer) extra.assign(static_cast<char*>(x.pvBuffer), x.cbBuffer);
          }
          enc_ = std::move(extra);
          // The server has ended the TLS stream. Going round once more delivers text still in
          // plain_ before eof_ makes Read return 0.
          if (st == SEC_I_CONTEXT_EXPIRED) {
            eof_ = true;
            continue;
          }
          if (st == SEC_I_RENEGOTIATE && !renegotiate(err)) return -1;
          continue;
        }
        // An incomplete record is no failure: enc_ keeps what it has and the read below adds to
        // it.
        if (st != SEC_E_INCOMPLETE_MESSAGE) {
          if (err) *err = Format("TLS 解密失败 (SEC 0x%08x)", int64_t(uint32_t(st)));
          return -1;
        }
      }
      char tmp[32768];
      long got = tcp_->Read(tmp, sizeof tmp, err);
      if (got <= 0) return got;
      enc_.append(tmp, size_t(got));
    }
  }

  Error WriteAll(std::string_view b) override {
    // Held for the whole buffer, so the data of two writers does not mix and records leave in the
    // order they were encrypted, which TLS sequence numbers demand.
    std::lock_guard<std::mutex> lk(writeMu_);
    std::string rec;
    while (!b.empty()) {
      // One record carries at most cbMaximumMessage bytes: if that is 16384, a write of 40000 goes
      // out as 16384, 16384 and 7232.
      size_t chunk = std::min<size_t>(b.size(), sizes_.cbMaximumMessage);
      rec.resize(sizes_.cbHeader + chunk + sizes_.cbTrailer);
      std::memcpy(rec.data() + sizes_.cbHeader, b.data(), chunk);
      SecBuffer sb[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, rec.data()},
                         {ULONG(chunk), SECBUFFER_DATA, rec.data() + sizes_.cbHeader},
                         {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, rec.data() + sizes_.cbHeader + chunk},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc d{SECBUFFER_VERSION, 4, sb};
      SECURITY_STATUS st = EncryptMessage(&ctx_, 0, &d, 0);
      if (st != SEC_E_OK) return Error(Format("TLS 加密失败 (SEC 0x%08x)", int64_t(uint32_t(st))), uint32_t(st));
      // Encryption sets the real sizes, and the trailer can be shorter than the room kept for it,
      // so the length is summed from the buffers afterwards.
      size_t total = sb[0].cbBuffer + sb[1].cbBuffer + sb[2].cbBuffer;
      if (Error e = tcp_->WriteAll({rec.data(), total})) return e;
      b.remove_prefix(chunk);
    }
    return {};
  }

  void SetDeadline(int ms) override { tcp_->SetDeadline(ms); }
  void Close() override { tcp_->Close(); }
  void CloseWrite() override {}  // a TLS stream has no half-close; the peer sees the end at Close

 private:
  bool acquireCredentials(NetError* err) {
    SCHANNEL_CRED sc{};
    sc.dwVersion = SCHANNEL_CRED_VERSION;
    // Manual validation means Schannel itself does not judge the server's certificate, so
    // Handshake must not report success without verifyPeer. The other flag keeps it from picking a
    // client certificate by itself.
    sc.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp ts;
    SECURITY_STATUS st = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                   nullptr, &sc, nullptr, nullptr, &cred_, &ts);
    if (st != SEC_E_OK) {
      setErr(err, NetErr::Other, secText(st));
      return false;
    }
    haveCred_ = true;
    return true;
  }

  static void setIoErr(NetError* err, const std::string& e) {
    // The kind is told from the text alone, so the "i/o timeout" wording of TcpConn has to keep
    // the word "timeout".
    setErr(err, e.find("timeout") != std::string::npos ? NetErr::Timeout : NetErr::Other, e);
  }

  // Tokens back and forth until the context stands; what the server sent
  // past the last handshake record is the first of the encrypted stream.
  bool exchangeTokens(const std::string& serverName, NetError* err) {
    std::wstring target = Widen(serverName);
    // Without a name Schannel gets a null target, and no server name goes into the handshake.
    wchar_t* tgt = serverName.empty() ? nullptr : target.data();
    const DWORD want = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
    DWORD got = 0;
    TimeStamp ts;
    bool first = true;
    bool sawFirstByte = false;
    std::string in;
    for (;;) {
      SecBuffer inb[2] = {{ULONG(in.size()), SECBUFFER_TOKEN, in.data()}, {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inb};
      SecBuffer outb[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, outb};
      SECURITY_STATUS st =
          InitializeSecurityContextW(&cred_, first ? nullptr : &ctx_, tgt, want, 0, 0, first ? nullptr : &inDesc, 0,
                                     first ? &ctx_ : nullptr, &outDesc, &got, &ts);
      // Only these results of the first call leave a context behind; the destructor deletes it by
      // this flag.
      if (first) haveCtx_ = st == SEC_I_CONTINUE_NEEDED || st == SEC_E_OK;
      first = false;
      if (!sendToken(outb[0], err)) return false;
      if (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED) {
        // cbBuffer counts the unused bytes at the end of the input: with 3000 bytes in and 200
        // extra, the last 200 are kept.
        if (inb[1].BufferType == SECBUFFER_EXTRA && inb[1].cbBuffer) {
          in = in.substr(in.size() - inb[1].cbBuffer);
        } else {
          in.clear();
        }
        if (st == SEC_E_OK) {
          enc_ = std::move(in);
          return true;
        }
        // Bytes already here may hold the next message, so they are tried first; reading now could
        // wait for data the server has no reason to send.
        if (!in.empty()) continue;
      } else if (st != SEC_E_INCOMPLETE_MESSAGE) {
        setErr(err, NetErr::Other, secText(st));
        return false;
      }
      if (!readHandshake(&in, &sawFirstByte, err)) return false;
    }
  }

  // The token the system made for the server, if any, then freed.
  bool sendToken(const SecBuffer& out, NetError* err) {
    if (!out.cbBuffer || !out.pvBuffer) return true;
    Error e = tcp_->WriteAll({static_cast<char*>(out.pvBuffer), out.cbBuffer});
    // Schannel allocated the token (ISC_REQ_ALLOCATE_MEMORY), so it is freed whether or not the
    // write went through.
    FreeContextBuffer(out.pvBuffer);
    if (e) setIoErr(err, e.text());
    return !e;
  }

  // More of the server's handshake; its first byte must open a TLS record.
  bool readHandshake(std::string* in, bool* sawFirstByte, NetError* err) {
    char buf[16384];
    std::string e;
    long n = tcp_->Read(buf, sizeof buf, &e);
    if (n <= 0) {
      if (n == 0) e = *sawFirstByte ? "TLS 握手失败: 连接被对端关闭" : "TLS 握手失败: 对端未应答即关闭 (EOF)";
      setIoErr(err, e);
      return false;
    }
    // Only the first bytes are sure to start a record; later reads can begin in the middle of one,
    // so they are not tested.
    if (!*sawFirstByte) {
      *sawFirstByte = true;
      // A TLS server answers with a handshake (22) or an alert (21) record.
      if (buf[0] != 0x16 && buf[0] != 0x15) {
        setErr(err, NetErr::NotTLS, "对端应答不是 TLS 记录");
        return false;
      }
    }
    in->append(buf, size_t(n));
    return true;
  }

  // The server's certificate against the pin when one is set, else the chain.
  bool verifyPeer(const TlsOptions& o, NetError* err) {
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesW(&ctx_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert) {
      setErr(err, NetErr::NoCert, "服务器未提供证书");
      return false;
    }
    Error why;
    // A pin replaces the chain check altogether. Without one, the caller's chainCheck is used if
    // set, else the platform's. The name checked is o.host; o.serverName served only the
    // handshake.
    if (!NormalizeFP(o.fingerprint).empty()) {
      why = CheckPin(o.fingerprint, {reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded});
      if (why) setErr(err, NetErr::PinMismatch, why.text());
    } else {
      why = o.chainCheck ? o.chainCheck(cert, o.host) : PlatformChainCheck(cert, o.host);
      if (why) setErr(err, NetErr::Verify, why.text());
    }
    // Released after the checks, since CheckPin is given a view of the encoded bytes inside the
    // context.
    CertFreeCertificateContext(cert);
    return why.ok();
  }

  // A post-handshake message (a TLS 1.3 session ticket or key update) handed
  // back to the handshake routine.
  bool renegotiate(std::string* err) {
    SecBuffer inb[2] = {{ULONG(enc_.size()), SECBUFFER_TOKEN, enc_.data()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inb};
    SecBuffer outb[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, outb};
    DWORD got = 0;
    TimeStamp ts;
    const DWORD want = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
    SECURITY_STATUS st =
        InitializeSecurityContextW(&cred_, &ctx_, nullptr, want, 0, 0, &inDesc, 0, nullptr, &outDesc, &got, &ts);
    if (outb[0].cbBuffer && outb[0].pvBuffer) {
      // Read already holds readMu_ here, so the lock order is readMu_ before writeMu_; code that
      // takes both must keep to it or risk a deadlock.
      std::lock_guard<std::mutex> lk(writeMu_);
      // The answer to the server's message is sent best-effort: a connection
      // that broke shows on the very next read or write anyway.
      (void)tcp_->WriteAll({static_cast<char*>(outb[0].pvBuffer), outb[0].cbBuffer});
      FreeContextBuffer(outb[0].pvBuffer);
    }
    if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED && st != SEC_E_INCOMPLETE_MESSAGE) {
      if (err) *err = secText(st);
      return false;
    }
    // Bytes behind the consumed message stay in enc_ for the next round of Read.
    if (inb[1].BufferType == SECBUFFER_EXTRA && inb[1].cbBuffer) {
      enc_ = enc_.substr(enc_.size() - inb[1].cbBuffer);
    } else if (st != SEC_E_INCOMPLETE_MESSAGE) {
      enc_.clear();
    }
    return true;
  }

  std::unique_ptr<TcpConn> tcp_;
  CredHandle cred_{};
  CtxtHandle ctx_{};
  bool haveCred_ = false, haveCtx_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::mutex readMu_, writeMu_;
  std::string enc_, plain_;
  size_t plainPos_ = 0;
  bool eof_ = false;
};

}  // namespace

// Takes over the connection even on failure, when it is closed and null returned. The cast is
// unchecked: tcp must be a plain connection from DialTCP or Accept, not another TLS stream.
std::unique_ptr<Conn> ClientTLS(std::unique_ptr<Conn> tcp, const TlsOptions& o, int timeoutMs, NetError* err) {
  auto* raw = static_cast<TcpConn*>(tcp.release());
  auto tls = std::make_unique<TlsConn>(std::unique_ptr<TcpConn>(raw));
  // Raised to at least 1 because 0 would switch the timeouts off, just when the time is used up.
  tls->SetDeadline(timeoutMs > 1 ? timeoutMs : 1);
  if (!tls->Handshake(o, err)) return nullptr;
  // Lifts the handshake's limit, so later reads and writes wait without one until the caller sets
  // its own.
  tls->SetDeadline(0);
  return tls;
}

std::unique_ptr<Conn> DialTLS(const std::string& host, uint16_t port, const TlsOptions& o, int timeoutMs,
                              NetError* err) {
  ULONGLONG start = GetTickCount64();
  auto tcp = DialTCP(host, port, timeoutMs, err);
  if (!tcp) return nullptr;
  // The handshake gets what the connect left: 10000 ms less 3000 spent is 7000. The result can be
  // zero or negative, which ClientTLS turns into 1.
  int left = timeoutMs - int(GetTickCount64() - start);
  return ClientTLS(std::move(tcp), o, left, err);
}

}  // namespace hx::proto
