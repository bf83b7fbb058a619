// The HTTP server behind every control channel: Boost.Beast for the protocol,
// one thread per connection so a handler may block for seconds (launching a
// tool, waiting for the UI thread) without holding up anyone else.
//
// Each connection owns a private io_context and runs its socket operations
// with async calls driven to completion on its own thread; that is how every
// read and write gets a deadline (tcp_stream::expires_after) while the code
// still reads top to bottom.
#include "frame/http.h"
#include "frame/text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace hx::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// "content-type" → "Content-Type", the form clients expect to see.
std::string Canonical(std::string_view s) {
  std::string r(s);
  bool up = true;
  for (char& c : r) {
    if (up && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    else if (!up && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    up = (c == '-');
  }
  return r;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; '+' turns into a blank only in query components.
bool Unescape(std::string_view in, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int h = HexVal(in[i + 1]), l = HexVal(in[i + 2]);
      if (h < 0 || l < 0) return false;
      out.push_back(char(h * 16 + l));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

// ---- Request / Response ----------------------------------------------------

std::string Request::Header(std::string_view name) const {
  auto it = headers.find(ToLowerASCII(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::QueryParam(std::string_view name) const {
  // The first value of the name; pairs with a broken escape are skipped.
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key, val;
    if (!Unescape(pair.substr(0, eq), true, key)) continue;
    if (eq != std::string_view::npos && !Unescape(pair.substr(eq + 1), true, val)) continue;
    if (key == name) return val;
  }
  return {};
}

void Response::Header(std::string name, std::string value) {
  headers_[Canonical(name)] = std::move(value);
}

std::string Response::GetHeader(std::string_view name) const {
  auto it = headers_.find(Canonical(name));
  return it == headers_.end() ? std::string() : it->second;
}

void WriteText(Response& w, int status, std::string_view msg) {
  w.Header("Content-Type", "text/plain; charset=utf-8");
  w.Header("X-Content-Type-Options", "nosniff");
  w.Status(status);
  std::string b(msg);
  b.push_back('\n');
  w.Body(std::move(b));
}

// ---- Server ----------------------------------------------------------------

namespace {

constexpr size_t kHeaderLimit = 1 << 20;
constexpr auto kLingerAfterClose = std::chrono::milliseconds(500);

struct Route {
  std::string pattern;
  Handler handler;
};

struct Conn;

// What the connection threads share with the server object. Held by
// shared_ptr so a connection thread never outlives what it reads.
struct Core {
  ServerOptions opt;
  std::vector<Route> routes;  // fixed once Serve() runs
  uint16_t port = 0;

  std::mutex mu;
  std::condition_variable idle;
  bool stopping = false;
  int active = 0;
  std::set<std::shared_ptr<Conn>> conns;

  const Route* Match(const std::string& path) const {
    const Route* best = nullptr;
    for (const Route& r : routes) {
      bool prefix = !r.pattern.empty() && r.pattern.back() == '/';
      bool hit = prefix ? path.compare(0, r.pattern.size(), r.pattern) == 0 : path == r.pattern;
      if (hit && (!best || r.pattern.size() > best->pattern.size())) best = &r;
    }
    return best;
  }

  void Log(const std::string& line) const {
    if (opt.log) opt.log(line);
  }
};

struct Conn {
  asio::io_context ioc{1};
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buf;

  // Starts one asynchronous operation and drives it to completion on this
  // thread; the stream's deadline bounds it.
  template <class Start>
  error_code Run(Start start, size_t* transferred = nullptr) {
    error_code result = asio::error::would_block;
    start([&result, transferred](error_code ec, size_t n = 0) {
      result = ec;
      if (transferred) *transferred = n;
    });
    ioc.restart();
    ioc.run();
    return result;
  }

  void Close() {
    error_code ec;
    stream.socket().close(ec);
  }
};

// The forms of the channel's own loopback authority, with the port; the bare
// forms only where a browser would leave the port out (80).
bool IsLoopbackAuthority(std::string_view v, uint16_t port) {
  static const char* const kHosts[] = {"127.0.0.1", "localhost", "[::1]"};
  std::string p = ":" + std::to_string(port);
  for (const char* h : kHosts) {
    if (EqualFoldASCII(v, std::string(h) + p)) return true;
    if (port == 80 && EqualFoldASCII(v, h)) return true;
  }
  return false;
}

// Rejects what a web page could make a browser send to the channel: a Host
// other than our loopback name (DNS rebinding) and a foreign Origin
// (cross-site requests). Empty when the request may pass.
std::string LoopbackRefusal(const bhttp::request_parser<bhttp::buffer_body>::value_type& h, uint16_t port) {
  int hosts = 0;
  std::string_view host;
  for (const auto& f : h) {
    if (f.name() == bhttp::field::host) {
      ++hosts;
      host = std::string_view(f.value().data(), f.value().size());
    }
  }
  if (hosts != 1 || !IsLoopbackAuthority(host, port)) return "拒绝访问：Host 不是本机回环地址";
  auto o = h.find(bhttp::field::origin);
  if (o != h.end()) {
    std::string_view origin(o->value().data(), o->value().size());
    constexpr std::string_view kScheme = "http://";
    if (origin.size() <= kScheme.size() || !EqualFoldASCII(origin.substr(0, kScheme.size()), kScheme) ||
        !IsLoopbackAuthority(origin.substr(kScheme.size()), port))
      return "拒绝访问：不接受跨站请求";
  }
  return {};
}

// Splits the request target into decoded path and raw query. Absolute-form
// targets ("http://host/path") are accepted as HTTP/1.1 requires.
bool SplitTarget(std::string_view target, std::string& path, std::string& query) {
  std::string_view raw = target;
  if (raw == "*") {
    path = "*";
    query.clear();
    return true;
  }
  if (raw.empty()) return false;
  if (raw.front() != '/') {
    size_t scheme = raw.find("://");
    if (scheme == std::string_view::npos) return false;
    size_t slash = raw.find('/', scheme + 3);
    size_t qm = raw.find('?', scheme + 3);
    if (slash == std::string_view::npos || (qm != std::string_view::npos && qm < slash)) {
      raw = qm == std::string_view::npos ? std::string_view("/") : raw.substr(qm);
      if (raw.front() == '?') {
        query = std::string(raw.substr(1));
        path = "/";
        return true;
      }
    } else {
      raw = raw.substr(slash);
    }
  }
  size_t q = raw.find('?');
  query = q == std::string_view::npos ? std::string() : std::string(raw.substr(q + 1));
  return Unescape(raw.substr(0, q), false, path);
}

bool BodyForbidden(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Serialises and sends one reply. Every reply carries Content-Length (some
// clients mishandle close-delimited bodies). Streaming: a later streamed
// download would write its own header here and then copy its source.
error_code WriteReply(Conn& c, const Core& core, unsigned version, bool head, bool keepAlive, const Response& w) {
  int status = w.status();
  if (status < 100 || status > 999) status = 500;
  auto fill = [&](auto& res) {
    res.version(version);
    res.result(static_cast<unsigned>(status));
    for (const auto& [k, v] : w.headers()) {
      if (EqualFoldASCII(k, "Content-Length") || EqualFoldASCII(k, "Connection") || EqualFoldASCII(k, "Transfer-Encoding")) continue;
      res.set(k, v);
    }
    if (!BodyForbidden(status)) {
      if (w.GetHeader("Content-Type").empty() && !w.body().empty())
        res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
      res.content_length(w.body().size());
    }
    res.keep_alive(keepAlive);
  };
  c.stream.expires_after(std::chrono::milliseconds(core.opt.readTimeoutMs));
  if (head || BodyForbidden(status)) {
    bhttp::response<bhttp::empty_body> res;
    fill(res);
    return c.Run([&](auto&& h) { bhttp::async_write(c.stream, res, h); });
  }
  bhttp::response<bhttp::string_body> res;
  fill(res);
  res.body() = w.body();
  return c.Run([&](auto&& h) { bhttp::async_write(c.stream, res, h); });
}

// A protocol-level failure: the answer and the end of the connection.
void ProtocolError(Conn& c, const Core& core, int status, std::string_view text) {
  Response w;
  WriteText(w, status, text);
  WriteReply(c, core, 11, false, false, w);
}

// Closes the sending side first and reads off (and drops) what the client is
// still sending for a short while, so the reply is not destroyed by a TCP
// reset when unread request bytes remain (e.g. after a cut body).
void GracefulClose(Conn& c) {
  error_code ec;
  c.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  c.stream.expires_after(kLingerAfterClose);
  char sink[16384];
  for (;;) {
    error_code r = c.Run([&](auto&& h) { c.stream.async_read_some(asio::buffer(sink), h); });
    if (r) break;
  }
  c.Close();
}

// The client went away or was too slow: nothing left to answer.
bool ConnectionGone(const error_code& ec) {
  if (!ec) return false;
  return ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::operation_aborted ||
         ec.category() == asio::error::get_system_category();
}

// Serves the requests of one connection, one after another.
void ServeConn(const std::shared_ptr<Core>& core, Conn& c) {
  const ServerOptions& opt = core->opt;
  bool first = true;
  for (;;) {
    {
      std::lock_guard lk(core->mu);
      if (core->stopping) break;
    }
    // A kept-alive connection waits for the first byte of the next request
    // under the idle time-out; the whole request then under the read one.
    if (!first && c.buf.size() == 0) {
      c.stream.expires_after(std::chrono::milliseconds(opt.idleTimeoutMs));
      auto mb = c.buf.prepare(4096);
      size_t got = 0;
      error_code ec = c.Run([&](auto&& h) { c.stream.async_read_some(mb, h); }, &got);
      if (ec) break;
      c.buf.commit(got);
    }
    first = false;
    c.stream.expires_after(std::chrono::milliseconds(opt.readTimeoutMs));

    bhttp::request_parser<bhttp::buffer_body> p;
    p.header_limit(kHeaderLimit);
    p.body_limit(boost::none);
    error_code ec = c.Run([&](auto&& h) { bhttp::async_read_header(c.stream, c.buf, p, h); });
    if (ec == bhttp::error::header_limit) {
      ProtocolError(c, *core, 431, "431 Request Header Fields Too Large");
      GracefulClose(c);
      return;
    }
    if (ConnectionGone(ec)) break;
    if (ec) {
      ProtocolError(c, *core, 400, "400 Bad Request");
      GracefulClose(c);
      return;
    }

    auto& msg = p.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    if (!SplitTarget(req.target, req.path, req.query)) {
      ProtocolError(c, *core, 400, "400 Bad Request");
      GracefulClose(c);
      return;
    }
    for (const auto& f : msg) {
      std::string name = ToLowerASCII(std::string_view(f.name_string().data(), f.name_string().size()));
      req.headers.emplace(std::move(name), std::string(f.value()));  // first one wins
    }
    {
      error_code e;
      auto ep = c.stream.socket().remote_endpoint(e);
      if (!e) {
        auto a = ep.address();
        req.remoteAddr = (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(ep.port());
      }
    }
    const unsigned version = msg.version() == 10 ? 10 : 11;
    const bool head = msg.method() == bhttp::verb::head;
    bool keepAlive = msg.keep_alive();

    Response w;
    std::string refusal = opt.loopbackOnly ? LoopbackRefusal(msg, core->port) : std::string();
    if (!refusal.empty()) {
      // The body is never read for a refused request, so the connection ends.
      WriteText(w, 403, refusal);
      WriteReply(c, *core, version, head, false, w);
      GracefulClose(c);
      return;
    }

    // Streaming: a route that takes a streamed upload would be handed the
    // parser here instead of a body held in memory.
    if (!p.is_done()) {
      auto expect = msg.find(bhttp::field::expect);
      if (version == 11 && expect != msg.end() && EqualFoldASCII(std::string_view(expect->value().data(), expect->value().size()), "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ec = c.Run([&](auto&& h) { asio::async_write(c.stream, asio::buffer(kContinue, sizeof kContinue - 1), h); });
        if (ec) break;
      }
      char chunk[16384];
      while (!p.is_done()) {
        msg.body().data = chunk;
        msg.body().size = sizeof chunk;
        ec = c.Run([&](auto&& h) { bhttp::async_read(c.stream, c.buf, p, h); });
        if (ec == bhttp::error::need_buffer) ec = {};
        size_t n = sizeof chunk - msg.body().size;
        if (req.body.size() + n > opt.maxBody) {
          req.body.append(chunk, opt.maxBody - req.body.size());
          req.bodyTruncated = true;
          break;
        }
        req.body.append(chunk, n);
        if (ec) break;
      }
      if (ec && !req.bodyTruncated) {
        if (ConnectionGone(ec)) break;
        ProtocolError(c, *core, 400, "400 Bad Request");
        GracefulClose(c);
        return;
      }
      if (req.bodyTruncated) keepAlive = false;
    }

    const Route* r = core->Match(req.path);
    if (!r) {
      WriteText(w, 404, "404 page not found");
    } else {
      try {
        r->handler(req, w);
      } catch (const std::exception& e) {
        core->Log("HTTP 处理失败 " + req.method + " " + req.path + ": " + e.what());
        break;
      } catch (...) {
        core->Log("HTTP 处理失败 " + req.method + " " + req.path + ": 未知异常");
        break;
      }
    }
    ec = WriteReply(c, *core, version, head, keepAlive, w);
    if (ec) break;
    if (!keepAlive) {
      GracefulClose(c);
      return;
    }
  }
  c.Close();
}

// The system's text for a socket error; Wine has none for the common bind
// failures, and the log line should still say what happened.
std::string SocketErrorText(const error_code& ec) {
  if (ec == asio::error::address_in_use)
    return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
  if (ec == asio::error::access_denied)
    return "An attempt was made to access a socket in a way forbidden by its access permissions.";
  return ec.message();
}

}  // namespace

struct Server::Impl {
  std::shared_ptr<Core> core = std::make_shared<Core>();
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};

  void Launch(std::shared_ptr<Conn> conn) {
    {
      std::lock_guard lk(core->mu);
      if (core->stopping || core->active >= core->opt.maxConnections) {
        conn->Close();
        return;
      }
      ++core->active;
      core->conns.insert(conn);
    }
    auto done = [core = core, conn] {
      std::lock_guard lk(core->mu);
      core->conns.erase(conn);
      --core->active;
      core->idle.notify_all();
    };
    try {
      std::thread([core = core, conn, done] {
        ServeConn(core, *conn);
        done();
      }).detach();
    } catch (const std::exception&) {
      conn->Close();
      done();
    }
  }

  void Accept() {
    auto conn = std::make_shared<Conn>();
    acceptor.async_accept(conn->stream.socket(), [this, conn](error_code ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        Launch(conn);
      } else {
        // Out of sockets or memory: give the system a moment instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Accept();
    });
  }
};

Server::Server(ServerOptions o) : impl_(std::make_unique<Impl>()) { impl_->core->opt = std::move(o); }

Server::~Server() {
  Stop();
  error_code ec;
  impl_->acceptor.close(ec);
}

void Server::Handle(std::string pattern, Handler h) {
  auto& routes = impl_->core->routes;
  for (Route& r : routes) {
    if (r.pattern == pattern) {
      r.handler = std::move(h);
      return;
    }
  }
  routes.push_back({std::move(pattern), std::move(h)});
}

bool Server::Listen(std::string* err) {
  const ServerOptions& opt = impl_->core->opt;
  auto fail = [&](const std::string& what, const error_code& ec) {
    if (err) *err = "listen tcp " + opt.host + ":" + std::to_string(opt.port) + ": " + what + ": " + SocketErrorText(ec);
    error_code ignored;
    impl_->acceptor.close(ignored);
    return false;
  };
  error_code ec;
  auto addr = asio::ip::make_address(opt.host, ec);
  if (ec) return fail("address", ec);
  tcp::endpoint ep(addr, opt.port);
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (ec) return fail("socket", ec);
  // Exclusive use of the port, and no SO_REUSEADDR (which asio's acceptor
  // constructor would set): on Windows that lets a second program bind the
  // same port and silently take over some connections.
  BOOL on = TRUE;
  if (::setsockopt(a.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return fail("setsockopt", error_code(::WSAGetLastError(), asio::error::get_system_category()));
  a.bind(ep, ec);
  if (ec) return fail("bind", ec);
  a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  impl_->core->port = a.local_endpoint(ec).port();
  if (ec) return fail("getsockname", ec);
  return true;
}

uint16_t Server::Port() const { return impl_->core->port; }

void Server::Serve() {
  if (!impl_->acceptor.is_open()) return;
  impl_->Accept();
  impl_->ioc.run();
  error_code ec;
  impl_->acceptor.close(ec);
}

void Server::Stop() {
  impl_->ioc.stop();
  std::unique_lock lk(impl_->core->mu);
  impl_->core->stopping = true;
  for (const auto& c : impl_->core->conns) {
    asio::post(c->ioc, [c] { c->Close(); });
  }
  impl_->core->idle.wait(lk, [&] { return impl_->core->active == 0; });
}

}  // namespace hx::http
