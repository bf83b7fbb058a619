// The local mixed proxy: SOCKS5 and HTTP on one loopback port.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "client.h"

namespace hx::vpn {

namespace {

// The accepted connection read through a 4096-byte buffer, so the byte
// examined to tell the protocols apart is read again by the handler.
class Peeked : public proto::Conn {
 public:
  explicit Peeked(proto::Conn& c) : c_(c) {}
  bool Fill(std::string* err) {
    if (pos_ < buf_.size()) return true;
    buf_.resize(4096);
    long n = c_.Read(buf_.data(), buf_.size(), err);
    if (n <= 0) {
      buf_.clear();
      pos_ = 0;
      if (n == 0 && err) *err = "EOF";
      return false;
    }
    buf_.resize(size_t(n));
    pos_ = 0;
    return true;
  }
  int Peek(std::string* err) { return Fill(err) ? uint8_t(buf_[pos_]) : -1; }
  // A line up to and including "\n"; false on a read failure first.
  bool ReadLine(std::string* line, std::string* err) {
    line->clear();
    for (;;) {
      if (!Fill(err)) return false;
      size_t nl = buf_.find('\n', pos_);
      size_t end = nl == std::string::npos ? buf_.size() : nl + 1;
      line->append(buf_, pos_, end - pos_);
      pos_ = end;
      if (nl != std::string::npos) return true;
      if (line->size() > 64 * 1024) {
        if (err) *err = "line too long";
        return false;
      }
    }
  }
  std::string TakeBuffered() {
    std::string s = buf_.substr(pos_);
    buf_.clear();
    pos_ = 0;
    return s;
  }
  long Read(char* b, size_t n, std::string* err) override {
    if (pos_ < buf_.size()) {
      size_t k = std::min(n, buf_.size() - pos_);
      std::memcpy(b, buf_.data() + pos_, k);
      pos_ += k;
      return long(k);
    }
    return c_.Read(b, n, err);
  }
  Error WriteAll(std::string_view b) override { return c_.WriteAll(b); }
  void SetDeadline(int ms) override { c_.SetDeadline(ms); }
  void Close() override { c_.Close(); }
  void CloseWrite() override { c_.CloseWrite(); }

 private:
  proto::Conn& c_;
  std::string buf_;
  size_t pos_ = 0;
};

// Bytes one way until either side ends; then both are closed, which also
// ends the other direction's copy.
void copyCounted(proto::Conn& from, proto::Conn& to, std::atomic<int64_t>& counter) {
  constexpr size_t kBuf = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kBuf]);  // not cleared: a short exchange touches little of it
  int64_t total = 0;
  for (;;) {
    long n = from.Read(buf.get(), kBuf, nullptr);
    if (n <= 0) break;
    if (to.WriteAll({buf.get(), size_t(n)})) break;
    total += n;
  }
  counter.fetch_add(total);
  from.Close();
  to.Close();
}

// The same through a ring on two threads: the download side carries the
// bulk. The next read overlaps the last write, so neither socket idles while
// the other is served, and the writer sends everything gathered so far up to
// the ring's end in one call: each call into the socket layer costs far more
// than its copy, and reads come in pieces of whatever has arrived. The ring
// is not cleared first, so a short exchange touches only the pages it uses.
void ringCopyCounted(proto::Conn& from, proto::Conn& to, std::atomic<int64_t>& counter) {
  constexpr size_t kRing = 8 << 20, kRead = 1 << 20;
  std::unique_ptr<char[]> ring(new char[kRing]);
  std::mutex mu;
  std::condition_variable cv;
  uint64_t filled = 0, written = 0;  // bytes in and out since the start
  bool ended = false, broken = false;
  std::thread writer([&] {
    for (;;) {
      size_t off, len;
      {
        std::unique_lock<std::mutex> l(mu);
        cv.wait(l, [&] { return written < filled || ended; });
        if (written == filled) return;
        off = size_t(written % kRing);
        len = size_t(std::min<uint64_t>(filled - written, kRing - off));
      }
      if (to.WriteAll({ring.get() + off, len})) {
        {
          std::lock_guard<std::mutex> l(mu);
          broken = true;
        }
        cv.notify_all();
        from.Close();  // wakes the reader
        return;
      }
      {
        std::lock_guard<std::mutex> l(mu);
        written += len;
      }
      cv.notify_all();
    }
  });
  for (;;) {
    size_t off, len;
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return filled - written < kRing || broken; });
      if (broken) break;
      off = size_t(filled % kRing);
      len = size_t(std::min<uint64_t>({kRing - (filled - written), kRing - off, kRead}));
    }
    long n = from.Read(ring.get() + off, len, nullptr);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> l(mu);
      filled += uint64_t(n);
    }
    cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> l(mu);
    ended = true;
  }
  cv.notify_all();
  writer.join();
  counter.fetch_add(int64_t(written));
  from.Close();
  to.Close();
}

void relayCounted(proto::Conn& local, proto::Conn& target, ProxyStats& s) {
  std::thread up([&] { copyCounted(local, target, s.bytesUp); });
  ringCopyCounted(target, local, s.bytesDown);
  up.join();
}

std::string socksReply(uint8_t code) {
  return std::string("\x05", 1) + char(code) + std::string("\x00\x01\0\0\0\0\0\0", 8);
}

std::string formatV6(const unsigned char a[16]) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a, mapped, 12) == 0)
    return Format("%d.%d.%d.%d", int64_t(a[12]), int64_t(a[13]), int64_t(a[14]), int64_t(a[15]));
  uint16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = uint16_t(a[2 * i] << 8 | a[2 * i + 1]);
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > bestLen && j - i >= 2) bestStart = i, bestLen = j - i;
    i = j;
  }
  std::string s;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      s += "::";
      i += bestLen - 1;
      continue;
    }
    if (!s.empty() && s.back() != ':') s += ':';
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    s += buf;
  }
  return s;
}

void handleSocks5(Client& cl, Peeked& c) {
  char h[4];
  if (c.ReadFull(h, 2) || h[0] != 5) return;
  std::string methods(uint8_t(h[1]), '\0');
  if (!methods.empty() && c.ReadFull(methods.data(), methods.size())) return;
  if (c.WriteAll(std::string("\x05\x00", 2))) return;
  if (c.ReadFull(h, 4)) return;
  if (h[1] != 1) {
    // Each refusal below is sent best-effort: the connection ends right after
    // it, and a client that cannot read it learns the same from the close.
    (void)c.WriteAll(socksReply(0x07));
    return;
  }
  std::string host;
  unsigned char a[16];
  switch (h[3]) {
    case 1:
      if (c.ReadFull(reinterpret_cast<char*>(a), 4)) return;
      host = Format("%d.%d.%d.%d", int64_t(a[0]), int64_t(a[1]), int64_t(a[2]), int64_t(a[3]));
      break;
    case 3: {
      char len;
      if (c.ReadFull(&len, 1)) return;
      host.assign(uint8_t(len), '\0');
      if (!host.empty() && c.ReadFull(host.data(), host.size())) return;
      break;
    }
    case 4:
      if (c.ReadFull(reinterpret_cast<char*>(a), 16)) return;
      host = formatV6(a);
      break;
    default: (void)c.WriteAll(socksReply(0x01)); return;
  }
  unsigned char p[2];
  if (c.ReadFull(reinterpret_cast<char*>(p), 2)) return;
  std::string target =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(p[0] << 8 | p[1]);
  std::string err;
  ConnPtr t = cl.dialTarget(target, 12000, &err);
  if (!t) {
    addLog("SOCKS %s 失败: %v", target, err);
    cl.stats().SetLastError(err);
    (void)c.WriteAll(socksReply(0x04));  // best-effort: the connection ends here
    return;
  }
  if (c.WriteAll(socksReply(0x00))) return;
  c.SetDeadline(0);
  relayCounted(c, *t, cl.stats());
}

bool drainHeaders(Peeked& c, std::string* kept) {
  std::string line;
  for (;;) {
    if (!c.ReadLine(&line, nullptr)) return false;
    if (line == "\r\n" || line == "\n") return true;
    if (kept) kept->append(line);
  }
}

// Whether a header line is one the proxy answers for itself: hop-by-hop
// connection handling and the client's proxy credentials.
bool proxyOnlyHeader(std::string_view line) {
  std::string name = ToLowerASCII(line.substr(0, line.find(':')));
  return name.rfind("proxy-", 0) == 0 || name == "connection" || name == "keep-alive";
}

void handleHTTPProxy(Client& cl, Peeked& c) {
  std::string line, err;
  if (!c.ReadLine(&line, &err)) {
    addLog("[diag] 读请求行失败: %v", err);
    return;
  }
  std::vector<std::string> f;
  {
    std::string_view t = TrimSpace(line);
    size_t i = 0;
    while (i < t.size()) {
      while (i < t.size() && std::isspace(uint8_t(t[i]))) ++i;
      size_t j = i;
      while (j < t.size() && !std::isspace(uint8_t(t[j]))) ++j;
      if (j > i) f.emplace_back(t.substr(i, j - i));
      i = j;
    }
  }
  if (f.size() < 2) {
    addLog("[diag] 请求行异常: %q", line);
    return;
  }
  if (EqualFoldASCII(f[0], "CONNECT")) {
    if (!drainHeaders(c, nullptr)) return;
    ConnPtr t = cl.dialTarget(f[1], 12000, &err);
    if (!t) {
      addLog("HTTP CONNECT %s 失败: %v", f[1], err);
      cl.stats().SetLastError(err);
      (void)c.WriteAll("HTTP/1.1 502 Bad Gateway\r\n\r\n");  // best-effort: the connection ends here
      return;
    }
    if (c.WriteAll("HTTP/1.1 200 Connection Established\r\n\r\n")) return;
    std::string early = c.TakeBuffered();
    if (!early.empty() && t->WriteAll(early)) return;
    c.SetDeadline(0);
    relayCounted(c, *t, cl.stats());
    return;
  }
  std::string target = stripSchemeHost(f[1]);
  if (target.empty()) {
    (void)c.WriteAll("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");  // best-effort: the connection ends here
    return;
  }
  // Origin form: from the first "/" after the scheme and authority.
  std::string_view url = f[1];
  size_t sch = url.find("://");
  size_t from = sch == std::string_view::npos ? 0 : sch + 3;
  size_t slash = url.find('/', from);
  std::string path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // One request per client connection: the target is told to close after
  // it, so a kept-alive client never sends its next request (and cookies)
  // for another host down this connection.
  std::string headers;
  if (!drainHeaders(c, &headers)) return;
  std::string out = f[0] + " " + path + " HTTP/1.1\r\n";
  size_t i = 0;
  while (i < headers.size()) {
    size_t nl = headers.find('\n', i);
    size_t end = nl == std::string::npos ? headers.size() : nl + 1;
    std::string_view h(headers.data() + i, end - i);
    if (!proxyOnlyHeader(h)) out.append(h);
    i = end;
  }
  out += "Connection: close\r\n\r\n";
  ConnPtr t = cl.dialTarget(target, 12000, &err);
  if (!t) {
    addLog("HTTP %s 失败: %v", target, err);
    cl.stats().SetLastError(err);
    (void)c.WriteAll("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");  // best-effort: the connection ends here
    return;
  }
  out += c.TakeBuffered();
  if (t->WriteAll(out)) return;
  c.SetDeadline(0);
  t->SetDeadline(0);
  relayCounted(c, *t, cl.stats());
}

}  // namespace

std::string stripSchemeHost(std::string_view s) {
  bool https = false;
  for (std::string_view pre : {std::string_view("http://"), std::string_view("https://")}) {
    if (s.size() > pre.size() && EqualFoldASCII(s.substr(0, pre.size()), pre)) {
      https = pre.size() == 8;
      s.remove_prefix(pre.size());
      break;
    }
  }
  s = s.substr(0, s.find('/'));
  if (s.empty()) return "";
  std::string hp(s);
  // A colon after the last "]" (or anywhere in a name) carries the port.
  size_t rb = hp.rfind(']');
  size_t colon = hp.rfind(':');
  if (colon == std::string::npos || (rb != std::string::npos && colon < rb)) hp += https ? ":443" : ":80";
  return hp;
}

void Client::handleLocal(ConnPtr conn) {
  conn->SetDeadline(30000);
  try {
    Peeked p(*conn);
    int first = p.Peek(nullptr);
    if (first == 0x05) {
      handleSocks5(*this, p);
    } else if (first >= 0) {
      handleHTTPProxy(*this, p);
    }
  } catch (const std::exception& e) {
    addLog("本地连接异常恢复: %v", std::string(e.what()));
  }
  conn->Close();
}

void Client::acceptLoop(std::shared_ptr<proto::Listener> l) {
  for (;;) {
    Result<std::unique_ptr<proto::Conn>> accepted = l->Accept();
    if (!accepted.ok()) {
      if (stats_.running.load()) addLog("本地代理 accept 错误: %v", accepted.error().text());
      return;
    }
    ConnPtr c = std::move(*accepted);
    // A cap on connections at once: beyond it a client is turned away
    // rather than taking a thread and a socket more.
    if (localConns_.fetch_add(1) >= kMaxLocalConns) {
      localConns_.fetch_sub(1);
      c->Close();
      continue;
    }
    std::thread([this, c = std::move(c)]() mutable {
      handleLocal(std::move(c));
      localConns_.fetch_sub(1);
    }).detach();
  }
}

}  // namespace hx::vpn
