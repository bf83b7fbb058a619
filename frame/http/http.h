#pragma once
// The HTTP server every control channel runs on, and the small client the
// `ai` commands and the LAN pushes use. Boost.Beast stays inside http.cpp /
// client.cpp.
//
// Routes: a pattern without a trailing "/" matches that exact decoded path, a
// pattern ending in "/" matches every path beginning with it, the longest
// match wins; no match answers 404 "404 page not found". Handlers check the
// method themselves. Host/Origin are checked before any handler runs when the
// server is a loopback control channel (ServerOptions::loopbackOnly); a
// server on every interface checks them per route instead (RefuseForeign).
// Every server refuses what a browser marks as another site's request, and
// on a route that changes something anything but its own page's or the
// user's (RouteOptions::changes).
//
// Bodies: a plain route gets its body whole in Request::body, capped by
// ServerOptions::maxBody. A route registered with RouteOptions::stream gets
// its Request before any body byte is read and pulls the body itself with
// Request::ReadBody (Content-Length or chunked, bounded per read by an idle
// time-out, as a whole by the minimum body rate and by an optional cap;
// nothing is held whole or spooled). A plain route's body is never read past
// maxBody: see Request::bodyTruncated. A reply is either Response::Body,
// sent with its Content-Length when the handler returns, or streamed:
// Response::StartStream sends the status and headers at once and
// Response::Write sends the body piece by piece from the handler's thread
// (known length or chunked).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace hx::http {

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // raw request target
  std::string path;    // percent-decoded path, without the query
  std::string query;   // raw query string, without "?"
  std::string body;    // at most ServerOptions::maxBody bytes
  // The body was over ServerOptions::maxBody. Refused unread (the client
  // waits for 100 Continue, or the length is past any file size): `body` is
  // empty, the handler answers the route's own refusal and a reply below 400
  // is replaced by 413. Sent on its way regardless: `body` holds the first
  // maxBody bytes, which a route may judge as its first value; the rest is
  // never read. Either way the connection ends after the reply.
  bool bodyTruncated = false;
  std::string remoteAddr;                      // "127.0.0.1:54321", "[::1]:54321"; v4-mapped callers in IPv4 form
  std::map<std::string, std::string> headers;  // names lower-cased
  // Set by the server: true once the client has closed its connection while
  // the handler runs, so long work (hashing a file) can stop early. Call it
  // from the handler's own thread; the first call starts watching the
  // connection. On a streaming route whose body is not read to its end, a
  // failed ReadBody or Write tells instead.
  std::function<bool()> clientGone;
  bool ClientGone() const { return clientGone && clientGone(); }
  std::string Header(std::string_view name) const;      // "" when absent; name in any case
  std::string QueryParam(std::string_view name) const;  // decoded; "" when absent
  // The caller's address is a loopback one (127.0.0.0/8 or ::1).
  bool FromLoopback() const;

  // The next piece of the body into buf: the number of bytes (at most n), 0
  // at the end of the body, -1 on failure with the reason in *err (the
  // client went away, stalled past the route's idle time-out or sent slower
  // than ServerOptions::minBodyRate, gave its connection up to a newcomer at
  // the cap, or the body is over the route's cap or malformed). On a streaming route this reads the
  // connection, from the handler's own thread; elsewhere it hands out `body`.
  [[nodiscard]] ptrdiff_t ReadBody(char* buf, size_t n, std::string* err = nullptr) const;
  // The announced Content-Length; -1 when the body is chunked or absent
  // without one.
  int64_t ContentLength() const;

  // Set by the server for streaming routes.
  std::function<ptrdiff_t(char*, size_t, std::string*)> bodyReader;
  // Why the server's Host/Origin check would refuse this request; empty when
  // it passes (see RefuseForeign).
  std::string foreignRefusal;
  mutable size_t bodyPos = 0;  // ReadBody's place in `body`
};

// The sending side of a streamed reply; the server gives each Response one.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  [[nodiscard]] virtual bool Start(int status, const std::map<std::string, std::string>& headers, int64_t length) = 0;
  [[nodiscard]] virtual bool Write(std::string_view piece) = 0;
  virtual void Abort() = 0;
};

class Response {
 public:
  void Status(int code) { status_ = code; }
  // Sets (replaces) a header; names are kept in canonical form
  // ("content-type" → "Content-Type") so a later call replaces an earlier one.
  void Header(std::string name, std::string value);
  std::string GetHeader(std::string_view name) const;  // "" when unset
  bool HasHeader(std::string_view name) const;
  void DelHeader(std::string_view name);
  void Body(std::string b) { body_ = std::move(b); }
  void Append(std::string_view b) { body_.append(b); }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

  // A streamed reply: sends the status and headers now, with Content-Length
  // when length >= 0, else chunked (close-delimited for an HTTP/1.0 client).
  // Body() and later headers are ignored from here on. Write sends the next
  // piece; both return false once the client has gone or stalled past the
  // route's idle time-out, and the handler should stop. When the handler
  // returns, a chunked body is ended; a body shorter than its length, or one
  // the handler gave up on with Abort, ends the connection instead so the
  // client sees a cut reply. A HEAD request gets the headers only (Write
  // succeeds without sending). False also outside a server. Each Write is
  // one send (one chunk) that the handler's thread waits for: pieces of tens
  // of KiB keep a large body fast.
  [[nodiscard]] bool StartStream(int64_t length = -1);
  [[nodiscard]] bool Write(std::string_view piece);
  void Abort();
  bool Streaming() const { return streaming_; }
  void SetWriter(BodyWriter* w) { writer_ = w; }

 private:
  int status_ = 200;
  std::string body_;
  std::map<std::string, std::string> headers_;
  BodyWriter* writer_ = nullptr;
  bool streaming_ = false;
};

using Handler = std::function<void(const Request&, Response&)>;

struct RouteOptions {
  // The handler gets its Request before the body is read and pulls the body
  // with Request::ReadBody; the server's maxBody and read time-out do not
  // apply. A body the handler leaves unread ends the connection after the
  // reply.
  bool stream = false;
  int64_t maxBody = -1;  // body cap of a streaming route; -1 none
  // How long one read or write of a streaming route's body may wait for
  // progress; 0 waits as long as the connection lasts.
  int idleTimeoutMs = 60000;
  // The route writes or changes something whatever method reaches it (an
  // export that a plain GET runs). A browser's request that may change
  // something is refused unless it comes from the server's own page or the
  // user's own hand (Sec-Fetch-Site "same-origin" or "none"); without this,
  // only methods other than GET, HEAD and OPTIONS count as changing. What
  // another site asks for ("cross-site") is refused on every route.
  bool changes = false;
};

// For servers that are not loopback control channels: answers 403 with the
// same text the loopbackOnly check gives when the request's Host, target or
// Origin is not this server's loopback authority, and returns true.
[[nodiscard]] bool RefuseForeign(const Request& r, Response& w);

// The plain-text error reply: status, "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff", and the message plus one line feed.
void WriteText(Response& w, int status, std::string_view msg);

struct ServerOptions {
  // "" or "::": every interface, IPv4 and IPv6 on one dual-stack socket (IPv4
  // only where the system has no IPv6).
  std::string host = "127.0.0.1";
  uint16_t port = 0;         // 0: any free port (tests)
  size_t maxBody = 1 << 20;  // request-body cap
  // Time-outs; 0 is none (a server that waits as long as its peers do).
  int readTimeoutMs = 15000;   // whole request (header and body) must arrive within this; also the reply's write
  int headerTimeoutMs = 5000;  // the header, from the connection or its first byte (at most readTimeoutMs)
  int idleTimeoutMs = 60000;   // keep-alive connection with no request
  // A request body, a streaming route's too, must keep moving: once it has
  // been waited for bodyGraceMs it has to arrive at minBodyRate bytes a
  // second on average, counted over the time the server actually waits for
  // it (a streaming handler busy with its disk costs the client nothing).
  // Each byte earns 1/minBodyRate s of waiting; what is earned never exceeds
  // the grace (or a streaming route's idle time-out, when longer), so a fast
  // start cannot pay for an endless trickle. 1 KiB/s is far below any real
  // link (a dial-up modem does 7) and thousands of times above a byte every
  // few seconds. 0: no minimum.
  int minBodyRate = 1024;
  int bodyGraceMs = 10000;
  // At the cap a new connection takes the place of one that is not being
  // served: one already answered and closing, else the one idle longest
  // between requests, else the slowest of the requests still arriving for a
  // second or more (a streaming upload only while it is below minBodyRate),
  // else the oldest one still arriving. A request being handled or answered
  // is never cut; when every connection is busy so, the newcomer is closed
  // at once.
  int maxConnections = 128;
  bool loopbackOnly = true;  // refuse foreign Host and Origin headers with 403
  // Receives a line for every handler that failed with an exception (its
  // connection is closed without an answer). May be empty.
  std::function<void(const std::string&)> log;
};

class Server {
 public:
  explicit Server(ServerOptions o);
  ~Server();
  // Register routes before Serve(); a pattern given twice replaces the first.
  void Handle(std::string pattern, Handler h, RouteOptions o = {});
  // Binds (exclusive, no address reuse) and listens. False with *err on failure.
  [[nodiscard]] bool Listen(std::string* err);
  uint16_t Port() const;  // the bound port
  // Runs until Stop(): a few threads serve every connection and run the
  // handlers; a handler that blocks is soon replaced by another thread, so it
  // holds no socket up.
  void Serve();
  // Ends Serve(), cuts every open connection and waits until running
  // handlers have returned. Safe to call from any thread but a handler's own
  // (it would wait for itself), and more than once. Join the thread that runs
  // Serve() before destroying the server.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocking loopback client for machine commands. host is an IP literal or
// "localhost" (no name lookup ever leaves the machine); timeoutMs bounds the
// whole exchange (connect, send, reply and body). With a body, Content-Type is
// sent when contentType is not empty. Replies over 64 MiB fail.
struct ClientResult {
  bool ok = false;  // a reply arrived
  int status = 0;
  std::string body;
  std::string error;  // when !ok: which step failed and why ("connection refused", "reading the reply: timed out")
  std::map<std::string, std::string> headers;  // names lower-cased
};
[[nodiscard]] ClientResult Fetch(const std::string& host, uint16_t port, const std::string& method,
                                 const std::string& target, const std::string* body, const std::string& contentType,
                                 int timeoutMs);

// The streaming form: the request body is pulled from `source` piece by piece
// (Content-Length when bodyLength >= 0, else chunked), the reply body handed
// to `sink` piece by piece (without a sink it is collected in
// ClientResult::body, up to 64 MiB). Each step may wait idleTimeoutMs for
// progress (0: no limit); there is no deadline for the whole exchange. Hosts
// are IP literals or "localhost"; addresses other than loopback ones only
// with allowRemote. A reply that arrives while the body is still being sent
// (a refusal) is still reported.
using Pull = std::function<ptrdiff_t(char* buf, size_t n, std::string* err)>;  // >0 bytes, 0 end, -1 failure
struct StreamRequest {
  std::string host;
  uint16_t port = 0;
  std::string method = "POST";
  std::string target = "/";
  std::map<std::string, std::string> headers;  // extra request headers
  Pull source;                                 // empty: no body
  int64_t bodyLength = -1;
  // Gets the reply's status and headers before any body piece; false stops.
  std::function<bool(int status, const std::map<std::string, std::string>& headers)> onReply;
  std::function<bool(std::string_view piece)> sink;  // false stops the transfer
  int idleTimeoutMs = 30000;
  bool allowRemote = false;
};
[[nodiscard]] ClientResult FetchStream(const StreamRequest& r);

}  // namespace hx::http
