#pragma once
// The HTTP server every control channel runs on, and the small loopback client
// the `ai` commands use. Boost.Beast stays inside http.cpp / http_client.cpp.
//
// Routes: a pattern without a trailing "/" matches that exact decoded path, a
// pattern ending in "/" matches every path beginning with it, the longest
// match wins; no match answers 404 "404 page not found". Handlers check the
// method themselves. Host/Origin are checked before any handler runs when the
// server is a loopback control channel.
//
// Bodies are held whole in memory, capped by ServerOptions::maxBody. Routes
// that later need streamed bodies (a multipart upload in, a file download
// out) plug in at the two places marked "streaming" in http.cpp: the body
// read, which today fills Request::body, and the reply write, which today
// sends Response::body with its Content-Length.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace hx::http {

struct Request {
  std::string method;        // as sent, e.g. "GET"
  std::string target;        // raw request target
  std::string path;          // percent-decoded path, without the query
  std::string query;         // raw query string, without "?"
  std::string body;          // at most ServerOptions::maxBody bytes
  bool bodyTruncated = false;  // the body was longer than maxBody (rest discarded, connection closed after the reply)
  std::string remoteAddr;    // "127.0.0.1:54321"
  std::map<std::string, std::string> headers;  // names lower-cased
  // Set by the server: true once the client has closed its connection while
  // the handler runs, so long work (hashing a file) can stop early. Call it
  // from the handler's own thread; the first call starts watching the
  // connection.
  std::function<bool()> clientGone;
  bool ClientGone() const { return clientGone && clientGone(); }
  std::string Header(std::string_view name) const;  // "" when absent; name in any case
  std::string QueryParam(std::string_view name) const;  // decoded; "" when absent
};

class Response {
 public:
  void Status(int code) { status_ = code; }
  // Sets (replaces) a header; names are kept in canonical form
  // ("content-type" → "Content-Type") so a later call replaces an earlier one.
  void Header(std::string name, std::string value);
  std::string GetHeader(std::string_view name) const;  // "" when unset
  void Body(std::string b) { body_ = std::move(b); }
  void Append(std::string_view b) { body_.append(b); }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

 private:
  int status_ = 200;
  std::string body_;
  std::map<std::string, std::string> headers_;
};

using Handler = std::function<void(const Request&, Response&)>;

// The plain-text error reply: status, "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff", and the message plus one line feed.
void WriteText(Response& w, int status, std::string_view msg);

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;                  // 0: any free port (tests)
  size_t maxBody = 1 << 20;           // request-body cap
  int readTimeoutMs = 15000;          // whole request (header and body) must arrive within this
  int headerTimeoutMs = 5000;         // the header, from the connection or its first byte (at most readTimeoutMs)
  int idleTimeoutMs = 60000;          // keep-alive connection with no request
  // At the cap a new connection takes the place of the one waiting longest
  // for its client (idle kept-alive first, then one still without a whole
  // header); when every connection is busy in a request it is closed at once.
  int maxConnections = 128;
  bool loopbackOnly = true;           // refuse foreign Host and Origin headers with 403
  // Receives a line for every handler that failed with an exception (its
  // connection is closed without an answer). May be empty.
  std::function<void(const std::string&)> log;
};

class Server {
 public:
  explicit Server(ServerOptions o);
  ~Server();
  // Register routes before Serve(); a pattern given twice replaces the first.
  void Handle(std::string pattern, Handler h);
  // Binds (exclusive, no address reuse) and listens. False with *err on failure.
  bool Listen(std::string* err);
  uint16_t Port() const;   // the bound port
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
  bool ok = false;           // a reply arrived
  int status = 0;
  std::string body;
  std::string error;         // transport failure text when !ok
  std::map<std::string, std::string> headers;  // names lower-cased
};
ClientResult Fetch(const std::string& host, uint16_t port, const std::string& method,
                   const std::string& target, const std::string* body,
                   const std::string& contentType, int timeoutMs);

}  // namespace hx::http
