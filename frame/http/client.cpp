// The HTTP client of the machine commands: one request, one reply, one
// deadline for the whole exchange; and its streaming form for bodies of any
// size, where only a step without progress times out.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "frame/http/http.h"
#include "frame/http/chunked.h"
#include "frame/text.h"

namespace hx::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr uint64_t kReplyLimit = 64ull << 20;
constexpr size_t kPiece = 1 << 20;      // a reply's pieces
constexpr size_t kSendPiece = 4 << 20;  // a request body's: each write and each chunk costs a round trip

// Only literal addresses and "localhost": a name lookup could leave the machine.
bool ParseHost(const std::string& host, asio::ip::address& addr) {
  error_code ec;
  addr = host == "localhost" ? asio::ip::address(asio::ip::address_v4::loopback()) : asio::ip::make_address(host, ec);
  return !ec;
}

std::string Authority(const asio::ip::address& addr, const std::string& host, uint16_t port) {
  return (addr.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The system's own words for a socket error, in the language of the system
// it runs on (a user's Chinese Windows says it in Chinese); "" when its
// message table has none, as Wine's lacks some.
std::string SystemWords(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return "";
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(ec.value()), 0,
                           buf, 512, nullptr);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' ')) --n;
  return n ? Narrow(std::wstring_view(buf, n)) : "";
}

// Why a step failed: the system's reason where it has one, else words that
// say what happened.
std::string Reason(const error_code& ec) {
  if (ec == beast::error::timeout) return "timed out";
  if (std::string sys = SystemWords(ec); !sys.empty()) return sys;
  if (ec == asio::error::connection_refused) return "connection refused";
  if (ec == asio::error::connection_reset) return "connection reset";
  if (ec == asio::error::connection_aborted) return "connection aborted";
  if (ec == asio::error::eof || ec == bhttp::error::end_of_stream) return "connection closed";
  if (ec == bhttp::error::partial_message) return "connection closed before the reply's end";
  if (ec == asio::error::host_unreachable) return "host unreachable";
  if (ec == asio::error::network_unreachable) return "network unreachable";
  std::string m = ec.message();
  return m.empty() ? "error " + std::to_string(ec.value()) : m;
}

// A connection that could not be made: the reason alone says it ("connection
// refused"), and the callers' own words ("对方不可达: ...") sit in front of a
// narrow line.
std::string ConnectFailure(const error_code& ec) {
  return ec == beast::error::timeout ? "connecting timed out" : Reason(ec);
}

template <class Message>
void CopyHeaders(const Message& res, std::map<std::string, std::string>& to) {
  for (const auto& f : res)
    to.emplace(ToLowerASCII(std::string_view(f.name_string().data(), f.name_string().size())), std::string(f.value()));
}

// A request that ends its connection, with the body (and its type) when
// there is one; a body-taking method without one says so with a zero length.
bhttp::request<bhttp::string_body> OneShotRequest(const std::string& authority, const std::string& method,
                                                  const std::string& target, const std::string* body,
                                                  const std::string& contentType) {
  bhttp::request<bhttp::string_body> req;
  req.version(11);
  req.method_string(method);
  req.target(target.empty() ? "/" : target);
  req.set(bhttp::field::host, authority);
  req.set(bhttp::field::user_agent, "hexiu-ai");
  req.keep_alive(false);
  if (body) {
    req.body() = *body;
    if (!contentType.empty()) req.set(bhttp::field::content_type, contentType);
    req.content_length(body->size());
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    req.content_length(0);
  }
  return req;
}

}  // namespace

ClientResult Fetch(const std::string& host, uint16_t port, const std::string& method, const std::string& target,
                   const std::string* body, const std::string& contentType, int timeoutMs) {
  ClientResult out;
  asio::ip::address addr;
  if (!ParseHost(host, addr)) {
    out.error = "invalid address " + host;
    return out;
  }

  asio::io_context ioc{1};
  tcp::socket stream(ioc);
  error_code result;
  // Every step runs under the same deadline, set once: the time-out is for the
  // whole exchange, not per step. The loop runs until the deadline instead of
  // arming a timer: on Windows the first timer of a loop gives it a thread of
  // its own, which every request would make and end again. A step still
  // pending at the deadline ends with the socket closed, as a timed stream
  // would end it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto run = [&](auto start) {
    result = asio::error::would_block;
    start([&](error_code e, auto&&...) { result = e; });
    ioc.restart();
    ioc.run_until(deadline);
    if (result == asio::error::would_block) {
      error_code ignored;
      stream.close(ignored);
      ioc.restart();
      ioc.run();
      result = beast::error::timeout;
    }
    return result;
  };

  tcp::endpoint ep(addr, port);
  if (run([&](auto h) { stream.async_connect(ep, h); })) {
    out.error = ConnectFailure(result);
    return out;
  }

  auto req = OneShotRequest(Authority(addr, host, port), method, target, body, contentType);
  if (run([&](auto h) { bhttp::async_write(stream, req, h); })) {
    out.error = "sending the request: " + Reason(result);
    return out;
  }

  beast::flat_buffer buf;
  // Beast reads no more than the buffer's free capacity at a time: room for
  // large reads keeps a megabyte reply from taking thousands of them.
  buf.reserve(64 << 10);
  bhttp::response_parser<bhttp::string_body> p;
  p.body_limit(kReplyLimit);
  if (method == "HEAD") p.skip(true);
  if (run([&](auto h) { bhttp::async_read(stream, buf, p, h); })) {
    out.status = p.is_header_done() ? static_cast<int>(p.get().result_int()) : 0;
    out.error = (p.is_header_done() ? "reading the reply body: " : "reading the reply: ") + Reason(result);
    return out;
  }
  auto& res = p.get();
  out.ok = true;
  out.status = static_cast<int>(res.result_int());
  out.body = std::move(res.body());
  CopyHeaders(res, out.headers);
  error_code ignored;
  stream.shutdown(tcp::socket::shutdown_both, ignored);
  return out;
}

namespace {

// One streaming exchange on its own loop and socket. Each step may take the
// request's idle time-out; run_for needs no timer of its own.
class StreamExchange {
 public:
  explicit StreamExchange(const StreamRequest& r) : r_(r), sock_(ioc_) {}

  // The outcome of the whole exchange. Every step that fails records its
  // reason in out_ (Fail) and says so; the result leaves only from here.
  [[nodiscard]] ClientResult Run(const asio::ip::address& addr) {
    Exchange(addr);
    return std::move(out_);
  }

 private:
  void Exchange(const asio::ip::address& addr) {
    if (!Connect(addr)) return;
    std::string sendError;
    if (!SendRequest(addr, &sendError)) return;
    // The reply: the header, then the body in pieces.
    buf_.reserve(64 << 10);
    parser_.body_limit(boost::none);
    if (r_.method == "HEAD") parser_.skip(true);
    if (Step([&](auto h) { bhttp::async_read_header(sock_, buf_, parser_, h); }))
      return Fail(sendError.empty() ? "reading the reply: " + Reason(result_) : sendError);
    out_.status = static_cast<int>(parser_.get().result_int());
    CopyHeaders(parser_.get(), out_.headers);
    if (r_.onReply && !r_.onReply(out_.status, out_.headers)) {
      out_.ok = true;
      error_code ignored;
      sock_.close(ignored);
      return;
    }
    piece_.resize(kPiece);
    std::string e = parser_.is_done()          ? std::string()  // HEAD, 204, 304: no body
                    : parser_.chunked()        ? ReadChunked()
                    : parser_.content_length() ? ReadLength(*parser_.content_length())
                                               : ReadToClose();
    if (!e.empty()) return Fail(e);
    out_.ok = true;
    error_code ignored;
    sock_.shutdown(tcp::socket::shutdown_both, ignored);
  }

  template <class Start>
  [[nodiscard]] error_code Step(Start start) {
    result_ = asio::error::would_block;
    transferred_ = 0;
    start([&](error_code e, auto&&... n) {
      result_ = e;
      if constexpr (sizeof...(n) == 1) transferred_ = size_t(n...);
    });
    ioc_.restart();
    if (r_.idleTimeoutMs > 0) {
      ioc_.run_for(std::chrono::milliseconds(r_.idleTimeoutMs));
      if (result_ == asio::error::would_block) {
        // Closed rather than cancelled: the exchange is over, and closing
        // ends the operation at once.
        error_code ignored;
        sock_.close(ignored);
        ioc_.restart();
        ioc_.run();
        result_ = beast::error::timeout;
      }
    } else {
      ioc_.run();
    }
    return result_;
  }

  // Records why the exchange ended and ends it; the caller returns.
  void Fail(std::string what) {
    out_.ok = false;
    out_.error = std::move(what);
    error_code ignored;
    sock_.close(ignored);
  }

  // Reads and writes first take what the socket can do without a wait and
  // go through the completion port only when it can do nothing: a system
  // call per piece instead of a round trip.
  size_t ReadSome(asio::mutable_buffer b) {
    if (nonBlocking_) {
      transferred_ = sock_.read_some(b, result_);
      if (result_ != asio::error::would_block) return transferred_;
    }
    if (Step([&](auto h) { sock_.async_read_some(b, h); })) return 0;
    return transferred_;
  }

  template <class Buffers>
  [[nodiscard]] error_code WriteAll(const Buffers& bufs) {
    beast::buffers_suffix<Buffers> rest(bufs);
    if (nonBlocking_) {
      result_ = {};
      while (beast::buffer_bytes(rest) > 0) {
        rest.consume(sock_.write_some(rest, result_));
        if (result_) break;
      }
      if (result_ != asio::error::would_block) return result_;
    }
    return Step([&](auto h) { asio::async_write(sock_, rest, h); });
  }

  [[nodiscard]] bool Connect(const asio::ip::address& addr) {
    tcp::endpoint ep(addr, r_.port);
    if (Step([&](auto h) { sock_.async_connect(ep, h); })) {
      Fail(ConnectFailure(result_));
      return false;
    }
    error_code ignored;
    sock_.set_option(tcp::no_delay(true), ignored);
    error_code nb;
    sock_.non_blocking(true, nb);
    nonBlocking_ = !nb;
    return true;
  }

  // The request's header and body. A write that fails may be the server
  // refusing the body early: its reply is still read, and *sendError keeps
  // the write's failure for when none comes. False when the exchange is over.
  [[nodiscard]] bool SendRequest(const asio::ip::address& addr, std::string* sendError) {
    bhttp::request<bhttp::empty_body> req;
    req.version(11);
    req.method_string(r_.method);
    req.target(r_.target.empty() ? "/" : r_.target);
    req.set(bhttp::field::host, Authority(addr, r_.host, r_.port));
    req.set(bhttp::field::user_agent, "hexiu-ai");
    for (const auto& [k, v] : r_.headers) {
      if (EqualFoldASCII(k, "Content-Length") || EqualFoldASCII(k, "Transfer-Encoding") ||
          EqualFoldASCII(k, "Connection"))
        continue;
      req.set(k, v);
    }
    req.keep_alive(false);
    const bool chunked = r_.source && r_.bodyLength < 0;
    if (chunked) req.chunked(true);
    else if (r_.source) req.content_length(uint64_t(r_.bodyLength));
    else if (r_.method == "POST" || r_.method == "PUT" || r_.method == "PATCH") req.content_length(0);
    {
      bhttp::request_serializer<bhttp::empty_body> sr(req);
      if (Step([&](auto h) { bhttp::async_write_header(sock_, sr, h); })) {
        Fail("sending the request: " + Reason(result_));
        return false;
      }
    }
    if (!r_.source) return true;
    std::string e = SendBody(chunked, sendError);
    if (e.empty()) return true;
    Fail(e);  // the server sees a cut body
    return false;
  }

  // The body pulled from the source: "" when it was sent or a write failed
  // (*sendError), else why the source broke it off.
  [[nodiscard]] std::string SendBody(bool chunked, std::string* sendError) {
    std::vector<char> piece(r_.bodyLength >= 0 ? size_t(std::clamp<int64_t>(r_.bodyLength, 1, kSendPiece))
                                               : kSendPiece);
    uint64_t sent = 0;
    for (;;) {
      std::string err;
      ptrdiff_t n = r_.source(piece.data(), piece.size(), &err);
      if (n < 0) return err.empty() ? "request body failed" : err;
      if (!chunked && sent + uint64_t(n) > uint64_t(r_.bodyLength)) return "request body longer than its length";
      if (n == 0) {
        if (!chunked && sent != uint64_t(r_.bodyLength)) return "request body shorter than its length";
        if (chunked && WriteAll(asio::const_buffer("0\r\n\r\n", 5)))
          *sendError = "sending the request body: " + Reason(result_);
        return "";
      }
      sent += uint64_t(n);
      error_code written;
      if (chunked) {
        char head[24];
        int hl = std::snprintf(head, sizeof head, "%zx\r\n", size_t(n));
        std::array<asio::const_buffer, 3> bufs{asio::buffer(head, size_t(hl)), asio::buffer(piece.data(), size_t(n)),
                                               asio::buffer("\r\n", 2)};
        written = WriteAll(bufs);
      } else {
        written = WriteAll(asio::const_buffer(piece.data(), size_t(n)));
      }
      if (written) {
        *sendError = "sending the request body: " + Reason(written);
        return "";
      }
    }
  }

  // A piece of the reply's body to the sink, or into the collected body.
  [[nodiscard]] std::string Deliver(size_t got) {
    bodyGot_ += got;
    if (r_.sink)
      return r_.sink(std::string_view(piece_.data(), got)) ? std::string() : std::string("stopped by the receiver");
    if (out_.body.size() + got > kReplyLimit) return "reply body over 64 MiB";
    out_.body.append(piece_.data(), got);
    return "";
  }

  // The reply's body ended early: how far it came and why.
  [[nodiscard]] std::string CutOff(int64_t length = -1) const {
    std::string at = std::to_string(bodyGot_);
    if (length >= 0) at += " of " + std::to_string(length);
    return "reply cut off after " + at + " bytes: " + Reason(result_);
  }

  size_t ReadDirect(size_t want) { return ReadSome(asio::buffer(piece_.data(), want)); }

  // What the header's read left in the buffer, moved into the piece.
  size_t TakeBuffered(size_t max) {
    size_t got = std::min(buf_.size(), max);
    std::memcpy(piece_.data(), buf_.data().data(), got);
    buf_.consume(got);
    return got;
  }

  // Chunk framing decoded here, data read straight into the piece buffer
  // whenever nothing is buffered (large reads, no copies).
  [[nodiscard]] std::string ReadChunked() {
    detail::ChunkDecoder chunks;
    for (;;) {
      std::string_view in(static_cast<const char*>(buf_.data().data()), buf_.size());
      const size_t had = in.size();
      size_t got = 0;
      std::string why;
      auto step = chunks.Feed(in, piece_.data(), piece_.size(), &got, &why);
      buf_.consume(had - in.size());
      if (step == detail::ChunkDecoder::Step::Error) return "bad chunked reply: " + why;
      if (step == detail::ChunkDecoder::Step::Done) return "";
      if (got == 0 && chunks.DirectLeft() > 0) {
        got = ReadDirect(size_t(std::min<uint64_t>(piece_.size(), chunks.DirectLeft())));
        if (result_) return CutOff();
        chunks.Took(got);
      }
      if (got > 0) {
        if (std::string e = Deliver(got); !e.empty()) return e;
        continue;
      }
      ReadSome(buf_.prepare(64 << 10));
      if (result_) return CutOff();
      buf_.commit(transferred_);
    }
  }

  [[nodiscard]] std::string ReadLength(uint64_t length) {
    for (uint64_t left = length; left > 0;) {
      size_t got;
      if (buf_.size() > 0) {
        got = TakeBuffered(size_t(std::min<uint64_t>(left, piece_.size())));
      } else {
        got = ReadDirect(size_t(std::min<uint64_t>(left, piece_.size())));
        if (result_) return CutOff(length);
      }
      left -= got;
      if (std::string e = Deliver(got); !e.empty()) return e;
    }
    return "";
  }

  // Neither length nor chunks: the body ends with the connection.
  [[nodiscard]] std::string ReadToClose() {
    while (buf_.size() > 0)
      if (std::string e = Deliver(TakeBuffered(piece_.size())); !e.empty()) return e;
    for (;;) {
      size_t got = ReadDirect(piece_.size());
      if (result_ == asio::error::eof) return "";
      if (result_) return CutOff();
      if (std::string e = Deliver(got); !e.empty()) return e;
    }
  }

  const StreamRequest& r_;
  asio::io_context ioc_{1};
  tcp::socket sock_;
  error_code result_;
  size_t transferred_ = 0;
  bool nonBlocking_ = false;
  beast::flat_buffer buf_;
  bhttp::response_parser<bhttp::buffer_body> parser_;
  std::vector<char> piece_;
  uint64_t bodyGot_ = 0;  // reply body bytes handed on
  ClientResult out_;
};

}  // namespace

ClientResult FetchStream(const StreamRequest& r) {
  ClientResult out;
  asio::ip::address addr;
  if (!ParseHost(r.host, addr)) {
    out.error = "invalid address " + r.host;
    return out;
  }
  if (!r.allowRemote && !addr.is_loopback()) {
    out.error = "not a loopback address: " + r.host;
    return out;
  }
  return StreamExchange(r).Run(addr);
}

}  // namespace hx::http
