// One connection of frame/http's server: its requests are read, handled and
// answered one after another, on the connection's strand. The pieces, in the
// order a request meets them: the header; a plain route's body (read here,
// under the cap and the minimum rate); the handler; a streaming route's body
// and reply (read and written from the handler's own thread, which holds the
// strand, through Await); the reply, and keep-alive or the graceful close.
#include "frame/http/session.h"
#include "frame/http/chunked.h"
#include "frame/http/target.h"
#include "frame/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace hx::http::detail {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using boost::system::error_code;

namespace {

// The whole header block (request line and fields), and a chunked body's
// trailer, must fit in this; more gets 431. It also keeps every single field
// below what Beast's field store can hold.
constexpr size_t kHeaderLimit = 64 << 10;
// After a reply that ends the connection, what the client still sends is
// read away while it keeps coming (a pause this long ends it), for this long
// at most: a client that only reads the reply once its whole body is out (a
// refused upload) still gets to see the refusal. Such a connection is the
// first to go at the connection cap.
constexpr auto kLingerAfterClose = std::chrono::milliseconds(500);
constexpr auto kLingerMost = std::chrono::seconds(30);
// A streaming route's reads at least this large go straight into the
// handler's buffer; smaller ones are served from one read into the
// connection's buffer.
constexpr size_t kDirectRead = 16 << 10;
// The invitation a client that sent "Expect: 100-continue" waits for.
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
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

using HeaderParser = bhttp::request_parser<bhttp::buffer_body>;

// Rejects what a web page could make a browser send to the channel: a Host
// other than our loopback name (DNS rebinding), an absolute-form target
// naming another authority (the same thing said in the request line), and a
// foreign Origin (cross-site requests). Empty when the request may pass.
std::string LoopbackRefusal(const HeaderParser::value_type& h, uint16_t port) {
  constexpr const char* kForeignHost = "拒绝访问：Host 不是本机回环地址";
  int hosts = 0;
  std::string_view host;
  for (const auto& f : h) {
    if (f.name() == bhttp::field::host) {
      ++hosts;
      host = std::string_view(f.value().data(), f.value().size());
    }
  }
  if (hosts != 1 || !IsLoopbackAuthority(host, port)) return kForeignHost;
  std::string_view target(h.target().data(), h.target().size());
  if (!target.empty() && target.front() != '/' && target != "*") {
    constexpr std::string_view kScheme = "http://";
    if (target.size() < kScheme.size() || !EqualFoldASCII(target.substr(0, kScheme.size()), kScheme))
      return kForeignHost;
    std::string_view rest = target.substr(kScheme.size());
    if (!IsLoopbackAuthority(rest.substr(0, rest.find_first_of("/?#")), port)) return kForeignHost;
  }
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

// A browser says on every request whose page asked for it (Sec-Fetch-Site);
// scripts, curl and the suite's own clients never send the header. What
// another site's page asks for is refused on every route; what writes or
// changes something only comes from the channel's own page ("same-origin")
// or from the user's own hand, a typed address or a bookmark ("none"): a
// page on another port of this machine is "same-site", and an <img> of it
// runs a plain GET without any Origin to check.
std::string FetchSiteRefusal(const HeaderParser::value_type& h, bool changes) {
  for (const auto& f : h) {
    if (!EqualFoldASCII(std::string_view(f.name_string().data(), f.name_string().size()), "Sec-Fetch-Site")) continue;
    std::string_view v = TrimSpace(std::string_view(f.value().data(), f.value().size()));
    if (EqualFoldASCII(v, "same-origin") || EqualFoldASCII(v, "none")) continue;
    if (changes || EqualFoldASCII(v, "cross-site")) return "拒绝访问：不接受跨站请求";
  }
  return {};
}

// Whether a request may write or change something: a method other than the
// reading ones, or a route that changes whatever reaches it.
bool Changes(std::string_view method, const Route* route) {
  if (route && route->opt.changes) return true;
  return !(method == "GET" || method == "HEAD" || method == "OPTIONS");
}

bool BodyForbidden(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The client went away or was too slow: nothing left to answer.
bool ConnectionGone(const error_code& ec) {
  if (!ec) return false;
  return ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::operation_aborted ||
         ec.category() == asio::error::get_system_category();
}

// A handler's fields on a reply; the framing ones are the server's own.
template <class Message>
void SetFields(Message& m, const std::map<std::string, std::string>& fields) {
  for (const auto& [k, v] : fields) {
    if (EqualFoldASCII(k, "Content-Length") || EqualFoldASCII(k, "Connection") ||
        EqualFoldASCII(k, "Transfer-Encoding"))
      continue;
    m.set(k, v);
  }
}

// Per request: what a streaming route's handler has read of its body. For
// a Content-Length body, what it still holds; a failure sticks.
struct StreamedBody {
  bool done = true;  // all read (or none was sent)
  bool chunked = false;
  ChunkDecoder chunks;
  bool sendContinue = false;  // the client waits for 100 Continue
  uint64_t left = 0;
  uint64_t read = 0;
  std::string err;
};

// Per request: a streamed reply, its length (-1 chunked or close-delimited),
// what went out, and how it ended.
struct StreamedReply {
  bool started = false;
  bool chunked = false;
  bool discard = false;  // HEAD or a status without a body
  bool aborted = false;
  bool complete = false;
  int64_t length = -1;
  uint64_t written = 0;
};

// One connection: its requests are read, handled and answered one after
// another. Every step, the handler included, runs on the connection's strand.
struct Session final : Conn, std::enable_shared_from_this<Session>, BodyWriter {
  using Conn::Conn;

  void Begin() override { ReadHeader(std::chrono::steady_clock::now()); }

  beast::flat_buffer buf{kHeaderLimit};
  std::optional<HeaderParser> parser;
  Request req;
  Response res;
  size_t bodyLen = 0;
  size_t headerBytes = 0;  // of the current header, taken by the parser
  unsigned version = 11;
  bool head = false;
  bool keepAlive = true;
  std::chrono::steady_clock::time_point requestStart;

  // The waiting time the body has earned (see ServerOptions::minBodyRate), and whether a
  // read ended because it ran out.
  std::chrono::steady_clock::duration bodyCredit{};
  std::chrono::steady_clock::time_point bodyCreditEnd;
  bool tooSlow = false;
  // The body was over the cap: it is not read, the handler only answers.
  bool refusedBody = false;

  // Handler state, on the strand; `gone` is read by the handler's thread.
  bool handlerFailed = false;
  bool handled = false;
  bool watching = false;
  std::atomic<bool> watchAsked{false};
  std::atomic<bool> gone{false};

  // A streaming route's request and reply.
  const Route* route = nullptr;
  StreamedBody streamIn;
  StreamedReply streamOut;

  // The results of the operation Await waits for, under ioMu.
  error_code ioEc;
  size_t ioN = 0;

  // The reply in flight; it points into `res`.
  std::optional<bhttp::response<bhttp::span_body<const char>>> out;
  std::optional<bhttp::response<bhttp::empty_body>> outEmpty;
  std::unique_ptr<char[]> sink;

  // ---- The header ----

  // A kept-alive connection waits for the first byte of its next request
  // under the idle time-out; the header then has to follow soon.
  void ReadIdle() {
    SetWait(Wait::Idle);
    buf.shrink_to_fit();  // an idle connection keeps no read room
    DeadlineAfter(std::chrono::steady_clock::now(), core->opt.idleTimeoutMs);
    size_t room = std::min<size_t>(4096, buf.max_size() - buf.size());
    stream.async_read_some(buf.prepare(room), [self = shared_from_this()](error_code ec, size_t n) {
      if (ec) return self->Close();
      self->buf.commit(n);
      self->ReadHeader(std::chrono::steady_clock::now());
    });
  }

  void ReadHeader(std::chrono::steady_clock::time_point start) {
    SetWait(Wait::Header);
    reqBytes = int64_t(buf.size());
    requestStart = start;
    DeadlineAfter(start, core->HeaderTimeoutMs());
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    parser->body_limit(boost::none);
    headerBytes = 0;
    ParseHeader();
  }

  // Feeds what has arrived to the parser and reads on until the header is
  // whole. Done here rather than with async_read_header, which posts its
  // completion even when the header is already buffered: one more trip
  // through the completion port per request.
  //
  // The parser applies its header limit to each piece it is given, not to
  // the lines it already took, so the whole block is counted here.
  void ParseHeader() {
    while (buf.size() > 0) {
      error_code ec;
      size_t used = parser->put(buf.data(), ec);
      buf.consume(used);
      headerBytes += used;
      if (headerBytes > kHeaderLimit) return OnHeader(bhttp::error::header_limit);
      if (ec == bhttp::error::need_more) break;
      if (ec) return OnHeader(ec);
      if (parser->is_header_done()) return OnHeader({});
      if (used == 0) break;
    }
    size_t room = std::min<size_t>(16 << 10, buf.max_size() - buf.size());
    if (room == 0 || headerBytes + buf.size() >= kHeaderLimit) return OnHeader(bhttp::error::header_limit);
    stream.async_read_some(buf.prepare(room), [self = shared_from_this()](error_code ec, size_t n) {
      if (ec) return self->OnHeader(ec);
      self->buf.commit(n);
      self->reqBytes += int64_t(n);
      self->ParseHeader();
    });
  }

  void OnHeader(error_code ec) {
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
      return Fail(431, "431 Request Header Fields Too Large");
    if (ConnectionGone(ec)) return Close();
    if (ec) return Fail(400, "400 Bad Request");
    SetWait(Wait::Busy);
    BeginRequest();
    auto& msg = parser->get();
    if (!TakeRequest(msg)) return Fail(400, "400 Bad Request");
    // Two Hosts or two Origins: which one a check looked at and which one
    // the handler or a proxy in front reads would be anyone's guess.
    if (msg.count(bhttp::field::host) > 1 || msg.count(bhttp::field::origin) > 1) return Fail(400, "400 Bad Request");
    req.foreignRefusal = LoopbackRefusal(msg, core->port);
    if (core->opt.loopbackOnly && !req.foreignRefusal.empty()) {
      // The body is never read for a refused request, so the connection ends.
      WriteText(res, 403, req.foreignRefusal);
      keepAlive = false;
      return Reply();
    }
    route = core->Match(req.path);
    if (std::string why = FetchSiteRefusal(msg, Changes(req.method, route)); !why.empty()) {
      WriteText(res, 403, why);
      keepAlive = false;
      return Reply();
    }
    auto expect = msg.find(bhttp::field::expect);
    const bool wantsContinue =
        version == 11 && expect != msg.end() &&
        EqualFoldASCII(std::string_view(expect->value().data(), expect->value().size()), "100-continue");
    if (route && route->opt.stream) return HandOverBody(wantsContinue);
    StartBody(wantsContinue);
  }

  // Every request starts from nothing of the one before.
  void BeginRequest() {
    req = Request();
    res = Response();
    res.SetWriter(this);
    route = nullptr;
    streamIn = {};
    streamOut = {};
    bodyLen = 0;
    bodyWaited = bodyWaitStart = bodyBytes = 0;
    bodyCredit = core->Grace();
    tooSlow = refusedBody = false;
    handlerFailed = handled = watching = false;
    watchAsked = false;
    gone = false;
  }

  // The request line and the fields into req; false for a target that
  // cannot be split into a path and a query.
  bool TakeRequest(const HeaderParser::value_type& msg) {
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    if (!SplitTarget(req.target, req.path, req.query)) return false;
    for (const auto& f : msg) {
      std::string name = ToLowerASCII(std::string_view(f.name_string().data(), f.name_string().size()));
      req.headers.emplace(std::move(name), std::string(f.value()));  // first one wins
    }
    req.remoteAddr = RemoteAddress();
    version = msg.version() == 10 ? 10 : 11;
    head = msg.method() == bhttp::verb::head;
    keepAlive = msg.keep_alive();
    return true;
  }

  // The peer as "a.b.c.d:port" or "[v6]:port" (IPv4 callers of an IPv6
  // socket in their IPv4 form); empty when the socket cannot tell.
  std::string RemoteAddress() const {
    error_code e;
    auto ep = stream.remote_endpoint(e);
    if (e) return {};
    auto a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(ep.port());
  }

  // A streaming route: the handler reads the body itself, from its own
  // thread (ReadStreamed).
  void HandOverBody(bool wantsContinue) {
    streamIn.done = parser->is_done();
    streamIn.chunked = parser->chunked();
    if (!streamIn.done && !streamIn.chunked) streamIn.left = parser->content_length().value_or(0);
    streamIn.sendContinue = !streamIn.done && wantsContinue;
    req.bodyReader = [this](char* b, size_t n, std::string* err) { return ReadStreamed(b, n, err); };
    Dispatch();
  }

  // ---- A plain route's body ----

  void StartBody(bool wantsContinue) {
    if (parser->is_done()) return Dispatch();
    // A body announced over the cap is refused before a byte of it is read
    // when the client waits to be invited (100 Continue), or when its length
    // is past anything a file can hold. Otherwise it is on its way already:
    // the first cap's worth is read and handed on marked as cut (a route
    // may judge that prefix), the rest never, and the connection ends.
    if (auto len = parser->content_length(); len && *len > core->opt.maxBody) {
      if (wantsContinue || *len > uint64_t(INT64_MAX)) return RefuseBody();
    }
    // The body has the rest of the read time-out the request started under,
    // and has to keep the minimum rate.
    SetWait(Wait::Body);
    bodyCreditEnd = std::chrono::steady_clock::now() + bodyCredit;
    BodyDeadline();
    if (wantsContinue) {
      return asio::async_write(stream, asio::buffer(kContinue, sizeof kContinue - 1),
                               [self = shared_from_this()](error_code ec, size_t) {
                                 if (ec) return self->Close();
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  // A plain route's body read: the earlier of the whole request's time-out
  // and the end of the waiting time the body has earned.
  void BodyDeadline() {
    DeadlineAfter(requestStart, core->opt.readTimeoutMs);
    if (!core->RateRule()) return;
    int64_t d = deadline;
    if (d == 0 || bodyCreditEnd.time_since_epoch().count() < d) DeadlineAt(bodyCreditEnd);
  }

  // n more bytes of body after a wait that ended now: each byte earns
  // 1/minBodyRate s, up to `most` in hand.
  void EarnCredit(std::chrono::steady_clock::time_point now, size_t n, std::chrono::steady_clock::duration most) {
    if (!core->RateRule()) return;
    auto credit = bodyCreditEnd - now +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::nanoseconds(int64_t(n) * (1000000000 / core->opt.minBodyRate)));
    bodyCreditEnd = now + std::min(credit, most);
  }

  // The body is over the cap. The handler is asked for the route's own
  // refusal (a decoder's error, a "too large") with an empty body marked as
  // cut; a handler that would answer anything but an error gets 413 instead.
  // Either way the connection ends after the reply.
  void RefuseBody() {
    SetWait(Wait::Busy);
    req.body.clear();
    req.bodyTruncated = true;
    refusedBody = true;
    keepAlive = false;
    Dispatch();
  }

  // The body ran past the cap while it was read: the handler gets the
  // first cap's worth marked as cut, and the connection ends after the
  // reply (the rest of the body is never read).
  void CutBody() {
    SetWait(Wait::Busy);
    req.body.resize(core->opt.maxBody);
    req.bodyTruncated = true;
    keepAlive = false;
    Dispatch();
  }

  // Reads the body straight into req.body: sized from Content-Length when
  // there is one, grown by doubling for a chunked one, and never past one
  // byte over the cap (which shows the body was longer).
  void ReadBody() {
    // Beast reads no more than the buffer's free capacity at a time (512
    // bytes at least): without room a megabyte takes thousands of reads.
    if (buf.capacity() < kHeaderLimit) buf.reserve(kHeaderLimit);
    const size_t limit = core->opt.maxBody + 1;
    if (bodyLen == req.body.size()) {
      size_t want = std::max<size_t>(bodyLen * 2, bodyLen + (64 << 10));
      if (auto len = parser->content_length()) want = *len > limit ? limit : size_t(*len);
      req.body.resize(std::min(limit, std::max(want, bodyLen + 1)));
    }
    auto& b = parser->get().body();
    b.data = req.body.data() + bodyLen;
    b.size = req.body.size() - bodyLen;
    b.more = true;
    // One read at a time, so the rate of the body can be followed.
    bhttp::async_read_some(stream, buf, *parser,
                           [self = shared_from_this()](error_code ec, size_t n) { self->OnBody(ec, n); });
  }

  void OnBody(error_code ec, size_t n) {
    auto& b = parser->get().body();
    bodyLen = req.body.size() - b.size;
    if (n > 0) {
      reqBytes += int64_t(n);
      EarnCredit(std::chrono::steady_clock::now(), n, core->Grace());
      BodyDeadline();
    }
    if (ec == bhttp::error::need_buffer) ec = {};
    if (bodyLen > core->opt.maxBody) return CutBody();
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
      return Fail(431, "431 Request Header Fields Too Large");  // an oversized trailer
    if (ConnectionGone(ec)) return Close();
    if (ec) return Fail(400, "400 Bad Request");
    if (!parser->is_done()) return ReadBody();
    req.body.resize(bodyLen);
    Dispatch();
  }

  // ---- The handler ----

  void Dispatch() {
    deadline = 0;  // a handler takes what it takes; the reply gets its own
    const Route* r = route ? route : core->Match(req.path);
    if (!r) {
      WriteText(res, 404, "404 page not found");
      return Reply();
    }
    req.clientGone = [this] {
      // A body still to be read is the handler's to read: no watch then.
      if (streamIn.done && !watchAsked.exchange(true)) Watch();
      return gone.load();
    };
    if (!core->EnterHandler()) return Close();
    core->crew->Enter();
    try {
      r->handler(req, res);
      if (streamOut.started) FinishStream();
    } catch (const std::exception& e) {
      core->Log("HTTP 处理失败 " + req.method + " " + req.path + ": " + e.what());
      handlerFailed = true;
    } catch (...) {
      core->Log("HTTP 处理失败 " + req.method + " " + req.path + ": 未知异常");
      handlerFailed = true;
    }
    core->crew->Leave();
    core->LeaveHandler();
    OnHandled();
  }

  // While a handler runs, a read on the socket tells whether the client is
  // still there. Started only when the handler asks (on its own thread, which
  // is this connection's strand), so plain requests pay nothing for it. The
  // read completes outside the strand, which the handler holds, to mark the
  // client gone at once; the rest waits for the strand. Bytes of a next
  // request end the watch and are kept for it.
  void Watch() {
    size_t room = std::min<size_t>(4096, buf.max_size() - buf.size());
    if (room == 0 || handled) return;
    watching = true;
    stream.async_read_some(buf.prepare(room),
                           asio::bind_executor(*core->exec, [self = shared_from_this()](error_code ec, size_t n) {
                             if (ec && ec != asio::error::operation_aborted) self->gone = true;
                             asio::post(self->stream.get_executor(), [self, n] {
                               self->watching = false;
                               self->buf.commit(n);
                               if (self->handled) self->AfterHandler();
                             });
                           }));
  }

  void OnHandled() {
    handled = true;
    if (watching) {
      error_code ec;
      stream.cancel(ec);  // the watch completes and goes on with AfterHandler
      return;
    }
    AfterHandler();
  }

  void AfterHandler() {
    if (handlerFailed || gone || evicted) return Close();
    if (refusedBody && !streamOut.started && res.status() < 400) {
      res = Response();
      WriteText(res, 413, "413 Request Entity Too Large");
    }
    if (!streamIn.done) keepAlive = false;  // the rest of the body is still on the wire
    if (streamOut.started) {
      if (!streamOut.complete) return Close();
      return OnWritten({});
    }
    Reply();
  }

  // ---- A streaming route's reads and writes, on the handler's thread ----

  // Starts an operation whose completion runs outside the strand (the
  // handler holds it) and waits for it. The sweep wakes the wait when the
  // idle time-out passes, Stop when the server ends; the operation is then
  // cancelled and reported as a time-out.
  // `by`, when given, ends the wait earlier than the idle time-out.
  template <class Start>
  error_code Await(Start start, size_t& n, int idleMs,
                   std::optional<std::chrono::steady_clock::time_point> by = std::nullopt) {
    {
      std::lock_guard lk(ioMu);
      if (cut || evicted) return asio::error::operation_aborted;
      ioDone = ioExpired = false;
      inIo = true;
      DeadlineAfter(std::chrono::steady_clock::now(), idleMs);
      if (by && (deadline == 0 || by->time_since_epoch().count() < deadline)) DeadlineAt(*by);
    }
    start(asio::bind_executor(*core->exec, [self = shared_from_this()](error_code ec, size_t k) {
      std::lock_guard lk(self->ioMu);
      self->ioEc = ec;
      self->ioN = k;
      self->ioDone = true;
      self->ioCv.notify_all();
    }));
    std::unique_lock lk(ioMu);
    ioCv.wait(lk, [&] { return ioDone || ioExpired; });
    bool expired = !ioDone;
    if (expired) {
      // The connection is done for: closing it ends the operation surely
      // (a cancelled one may still finish later under Wine).
      lk.unlock();
      error_code e;
      stream.close(e);
      lk.lock();
      ioCv.wait(lk, [&] { return ioDone; });
    }
    inIo = false;
    deadline = 0;
    n = ioN;
    error_code ec = ioEc;
    if (expired && (ec == asio::error::operation_aborted || !ec)) ec = beast::error::timeout;
    if (ConnectionGone(ec)) gone = true;
    return ec;
  }

  // A read or write that takes what the socket can do at once without a
  // wait, and waits (Await) only when it can do nothing: most pieces of a
  // fast transfer then cost one system call instead of a round trip through
  // the completion port and another thread.
  bool nonBlocking = false;
  void NonBlocking() {
    if (nonBlocking) return;
    error_code ec;
    stream.non_blocking(true, ec);
    nonBlocking = !ec;
  }

  // A read of the body. Only the time spent waiting here counts against the
  // minimum rate (see ServerOptions::minBodyRate).
  error_code ReadSome(asio::mutable_buffer b, size_t& n) {
    using namespace std::chrono;
    const int idleMs = StreamIdleMs();
    const steady_clock::duration most =
        std::max<steady_clock::duration>(core->Grace(), milliseconds(std::max(idleMs, 0)));
    NonBlocking();
    if (nonBlocking && !cut && !evicted) {
      error_code ec;
      n = stream.read_some(b, ec);
      if (ec != asio::error::would_block) {
        if (ConnectionGone(ec)) gone = true;
        if (!ec) {
          bodyBytes += int64_t(n);
          auto now = steady_clock::now();
          bodyCreditEnd = now + bodyCredit;
          EarnCredit(now, n, most);
          bodyCredit = bodyCreditEnd - now;
        }
        return ec;
      }
    }
    const auto start = steady_clock::now();
    bodyCreditEnd = start + bodyCredit;
    bodyWaitStart = start.time_since_epoch().count();
    error_code ec = Await([&](auto h) { stream.async_read_some(b, std::move(h)); }, n, idleMs,
                          core->RateRule() ? std::optional(bodyCreditEnd) : std::nullopt);
    const auto end = steady_clock::now();
    bodyWaitStart = 0;
    bodyWaited += (end - start).count();
    if (ec == beast::error::timeout && core->RateRule() && end >= bodyCreditEnd) tooSlow = true;
    if (!ec) bodyBytes += int64_t(n);
    EarnCredit(end, ec ? 0 : n, most);
    bodyCredit = bodyCreditEnd - end;
    return ec;
  }

  template <class Buffers>
  error_code WriteAll(const Buffers& bufs) {
    NonBlocking();
    beast::buffers_suffix<Buffers> rest(bufs);
    if (nonBlocking && !cut) {
      while (beast::buffer_bytes(rest) > 0) {
        error_code ec;
        size_t k = stream.write_some(rest, ec);
        rest.consume(k);
        if (ec == asio::error::would_block) break;
        if (ec) {
          if (ConnectionGone(ec)) gone = true;
          return ec;
        }
      }
      if (beast::buffer_bytes(rest) == 0) return {};
    }
    size_t n = 0;
    return Await([&](auto h) { asio::async_write(stream, rest, std::move(h)); }, n, StreamIdleMs());
  }

  int StreamIdleMs() const { return route ? route->opt.idleTimeoutMs : core->opt.readTimeoutMs; }

  ptrdiff_t BodyFailure(std::string why, std::string* err) {
    if (streamIn.err.empty()) streamIn.err = std::move(why);
    if (err) *err = streamIn.err;
    return -1;
  }

  std::string IoText(const error_code& ec) const {
    if (evicted) return "连接已让给新的请求";
    if (ec == beast::error::timeout) return tooSlow ? "请求体传送过慢" : "读取超时";
    if (ec == asio::error::eof || ec == bhttp::error::end_of_stream) return "连接在请求体结束前断开";
    return ec.message();
  }

  // The handler's read of its body: up to n bytes into out, 0 at the end,
  // -1 (with the reason) on a failure, which every later read repeats.
  ptrdiff_t ReadStreamed(char* out, size_t n, std::string* err) {
    if (!streamIn.err.empty()) return BodyFailure({}, err);
    if (streamIn.done || n == 0) return 0;
    const int64_t cap = route->opt.maxBody;
    if (cap >= 0 && !streamIn.chunked && streamIn.left > uint64_t(cap)) return BodyFailure("请求体过大", err);
    if (streamIn.sendContinue) {
      streamIn.sendContinue = false;
      size_t k = 0;
      error_code ec =
          Await([&](auto h) { asio::async_write(stream, asio::buffer(kContinue, sizeof kContinue - 1), std::move(h)); },
                k, StreamIdleMs());
      if (ec) return BodyFailure(IoText(ec), err);
    }
    if (!streamIn.chunked) return ReadSized(out, n, err);
    return ReadChunked(out, n, cap, err);
  }

  // A Content-Length body.
  ptrdiff_t ReadSized(char* out, size_t n, std::string* err) {
    size_t k = 0;
    size_t want = size_t(std::min<uint64_t>(n, streamIn.left));
    if (buf.size() == 0 && want < kDirectRead) {
      // Small pieces come out of one larger read: every wait costs.
      error_code ec = ReadSome(buf.prepare(buf.max_size()), k);
      if (ec) return BodyFailure(IoText(ec), err);
      buf.commit(k);
    }
    if (buf.size() > 0) {
      k = std::min(want, buf.size());
      std::memcpy(out, buf.data().data(), k);
      buf.consume(k);
    } else {
      // Large pieces go straight into the caller's buffer.
      error_code ec = ReadSome(asio::buffer(out, want), k);
      if (ec) return BodyFailure(IoText(ec), err);
    }
    streamIn.left -= k;
    streamIn.read += k;
    streamIn.done = streamIn.left == 0;
    return ptrdiff_t(k);
  }

  // A chunked body, decoded from the connection's buffer.
  ptrdiff_t ReadChunked(char* out, size_t n, int64_t cap, std::string* err) {
    for (;;) {
      std::string_view in(static_cast<const char*>(buf.data().data()), buf.size());
      const size_t had = in.size();
      size_t got = 0;
      std::string why;
      auto step = streamIn.chunks.Feed(in, out, n, &got, &why);
      buf.consume(had - in.size());  // what is left may be the next request
      if (step == ChunkDecoder::Step::Error) return BodyFailure("请求体格式错误: " + why, err);
      if (step == ChunkDecoder::Step::Done) {
        streamIn.done = true;
        return 0;
      }
      if (step == ChunkDecoder::Step::More && streamIn.chunks.DirectLeft() >= kDirectRead && n >= kDirectRead) {
        // Inside a chunk with nothing buffered: straight into the caller's buffer.
        size_t want = size_t(std::min<uint64_t>(n, streamIn.chunks.DirectLeft()));
        error_code ec = ReadSome(asio::buffer(out, want), got);
        if (ec) return BodyFailure(IoText(ec), err);
        streamIn.chunks.Took(got);
      }
      if (got > 0) {
        streamIn.read += got;
        if (cap >= 0 && streamIn.read > uint64_t(cap)) return BodyFailure("请求体过大", err);
        return ptrdiff_t(got);
      }
      if (step == ChunkDecoder::Step::More && got == 0) {
        size_t k = 0;
        size_t room = buf.max_size() - buf.size();
        if (room == 0) return BodyFailure("请求体格式错误: chunk framing too long", err);
        error_code ec = ReadSome(buf.prepare(room), k);
        if (ec) return BodyFailure(IoText(ec), err);
        buf.commit(k);
      }
    }
  }

  // ---- A streamed reply, from the handler's thread ----

  bool Start(int status, const std::map<std::string, std::string>& headers, int64_t length) override {
    if (status < 100 || status > 999) status = 500;
    streamOut.started = true;
    streamOut.discard = head || BodyForbidden(status);
    streamOut.length = length;
    error_code ec;
    try {
      bhttp::response<bhttp::empty_body> m;
      m.version(version);
      m.result(static_cast<unsigned>(status));
      SetFields(m, headers);
      if (!BodyForbidden(status)) {
        if (length >= 0) m.content_length(uint64_t(length));
        else if (version == 11) streamOut.chunked = !head;
        else keepAlive = false;  // HTTP/1.0: the end of the connection ends the body
        if (streamOut.chunked) m.chunked(true);
      }
      m.keep_alive(keepAlive);
      bhttp::response_serializer<bhttp::empty_body> sr(m);
      size_t n = 0;
      ec = Await([&](auto h) { bhttp::async_write_header(stream, sr, std::move(h)); }, n, StreamIdleMs());
    } catch (const std::exception& e) {
      // A header the reply cannot carry (e.g. a value over 64 KB).
      core->Log(std::string("HTTP 回复失败: ") + e.what());
      ec = asio::error::invalid_argument;
    }
    if (ec) streamOut.aborted = true;
    return !ec;
  }

  bool Write(std::string_view piece) override {
    if (!streamOut.started || streamOut.aborted) return false;
    if (streamOut.discard || piece.empty()) return true;
    if (streamOut.length >= 0 && streamOut.written + piece.size() > uint64_t(streamOut.length)) {
      streamOut.aborted = true;  // more than announced: the reply cannot stay well-formed
      return false;
    }
    error_code ec;
    if (streamOut.chunked) {
      char size[24];
      int hl = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      std::array<asio::const_buffer, 3> bufs{asio::buffer(size, size_t(hl)), asio::buffer(piece.data(), piece.size()),
                                             asio::buffer("\r\n", 2)};
      ec = WriteAll(bufs);
    } else {
      ec = WriteAll(asio::const_buffer(piece.data(), piece.size()));
    }
    if (ec) {
      streamOut.aborted = true;
      return false;
    }
    streamOut.written += piece.size();
    return true;
  }

  void Abort() override { streamOut.aborted = true; }

  // After the handler: the last chunk, or a check that the announced length
  // went out whole.
  void FinishStream() {
    if (streamOut.aborted) return;
    if (streamOut.discard || (streamOut.length < 0 && !streamOut.chunked)) {
      streamOut.complete = true;
      return;
    }
    if (!streamOut.chunked) {
      streamOut.complete = streamOut.written == uint64_t(streamOut.length);
      return;
    }
    static const char kLast[] = "0\r\n\r\n";
    streamOut.complete = !WriteAll(asio::const_buffer(kLast, sizeof kLast - 1));
  }

  // ---- The reply, then keep-alive or the close ----

  // Sends res. Every reply carries Content-Length (some clients mishandle
  // close-delimited bodies). A streamed reply has sent its own header from
  // the handler's thread (Start) and never comes here.
  void Reply() {
    int status = res.status();
    if (status < 100 || status > 999) status = 500;
    auto fill = [&](auto& m) {
      m.version(version);
      m.result(static_cast<unsigned>(status));
      SetFields(m, res.headers());
      if (!BodyForbidden(status)) {
        if (res.GetHeader("Content-Type").empty() && !res.body().empty())
          m.set(bhttp::field::content_type, "text/plain; charset=utf-8");
        m.content_length(res.body().size());
      }
      m.keep_alive(keepAlive);
    };
    DeadlineAfter(std::chrono::steady_clock::now(), core->opt.readTimeoutMs);
    auto done = [self = shared_from_this()](error_code ec, size_t) { self->OnWritten(ec); };
    try {
      if (head || BodyForbidden(status)) {
        outEmpty.emplace();
        fill(*outEmpty);
        return bhttp::async_write(stream, *outEmpty, std::move(done));
      }
      out.emplace();
      fill(*out);
      out->body() = bhttp::span_body<const char>::value_type(res.body().data(), res.body().size());
      bhttp::async_write(stream, *out, std::move(done));
    } catch (const std::exception& e) {
      // A header the reply cannot carry (e.g. a value over 64 KB).
      core->Log(std::string("HTTP 回复失败: ") + e.what());
      out.reset();
      outEmpty.reset();
      Close();
    }
  }

  void OnWritten(error_code ec) {
    out.reset();
    outEmpty.reset();
    if (ec) return Close();
    if (!keepAlive) return GracefulClose();
    {
      std::lock_guard lk(core->mu);
      if (core->stopping) return Close();
    }
    parser.reset();
    req = Request();
    res = Response();
    if (buf.size() > 0) return ReadHeader(std::chrono::steady_clock::now());
    ReadIdle();
  }

  // A protocol-level failure: the answer and the end of the connection.
  void Fail(int status, std::string_view text) {
    SetWait(Wait::Busy);
    res = Response();
    WriteText(res, status, text);
    version = 11;
    head = false;
    keepAlive = false;
    Reply();
  }

  // Closes the sending side first and reads off (and drops) what the client
  // is still sending for a short while, so the reply is not destroyed by a
  // TCP reset when unread request bytes remain (e.g. after a cut body).
  void GracefulClose() {
    SetWait(Wait::Closing);
    error_code ec;
    stream.shutdown(tcp::socket::shutdown_send, ec);
    lingerEnd = std::chrono::steady_clock::now() + kLingerMost;
    sink = std::make_unique<char[]>(kDrainPiece);
    Drain();
  }

  static constexpr size_t kDrainPiece = 64 << 10;
  std::chrono::steady_clock::time_point lingerEnd;

  void Drain() {
    DeadlineAt(std::min(lingerEnd, std::chrono::steady_clock::now() + kLingerAfterClose));
    stream.async_read_some(asio::buffer(sink.get(), kDrainPiece), [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->Close();
      self->Drain();
    });
  }
};

}  // namespace

std::shared_ptr<Conn> NewSession(std::shared_ptr<Core> core, tcp::socket s) {
  return std::make_shared<Session>(std::move(core), std::move(s));
}

}  // namespace hx::http::detail
