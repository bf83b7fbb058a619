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

#include "frame/http.h"
#include "frame/http_chunked.h"
#include "frame/text.h"

namespace hx::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr uint64_t kReplyLimit = 64ull << 20;
constexpr size_t kPiece = 1 << 20;     // a reply's pieces
constexpr size_t kSendPiece = 4 << 20; // a request body's: each write and each chunk costs a round trip

// Only literal addresses and "localhost": a name lookup could leave the machine.
bool ParseHost(const std::string& host, asio::ip::address& addr) {
  error_code ec;
  addr = host == "localhost" ? asio::ip::address(asio::ip::address_v4::loopback()) : asio::ip::make_address(host, ec);
  return !ec;
}

std::string Authority(const asio::ip::address& addr, const std::string& host, uint16_t port) {
  return (addr.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

template <class Message>
void CopyHeaders(const Message& res, std::map<std::string, std::string>& to) {
  for (const auto& f : res)
    to.emplace(ToLowerASCII(std::string_view(f.name_string().data(), f.name_string().size())), std::string(f.value()));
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
    out.error = result.message();
    return out;
  }

  bhttp::request<bhttp::string_body> req;
  req.version(11);
  req.method_string(method);
  req.target(target.empty() ? "/" : target);
  req.set(bhttp::field::host, Authority(addr, host, port));
  req.set(bhttp::field::user_agent, "hexiu-ai");
  req.keep_alive(false);
  if (body) {
    req.body() = *body;
    if (!contentType.empty()) req.set(bhttp::field::content_type, contentType);
    req.content_length(body->size());
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    req.content_length(0);
  }
  if (run([&](auto h) { bhttp::async_write(stream, req, h); })) {
    out.error = result.message();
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
    out.error = result.message();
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

  asio::io_context ioc{1};
  tcp::socket sock(ioc);
  error_code result;
  size_t transferred = 0;
  // Each step may take idleTimeoutMs; run_for needs no timer of its own.
  auto run = [&](auto start) {
    result = asio::error::would_block;
    transferred = 0;
    start([&](error_code e, auto&&... n) {
      result = e;
      if constexpr (sizeof...(n) == 1) transferred = size_t(n...);
    });
    ioc.restart();
    if (r.idleTimeoutMs > 0) {
      ioc.run_for(std::chrono::milliseconds(r.idleTimeoutMs));
      if (result == asio::error::would_block) {
        // Closed rather than cancelled: the exchange is over, and closing
        // ends the operation at once.
        error_code ignored;
        sock.close(ignored);
        ioc.restart();
        ioc.run();
        result = beast::error::timeout;
      }
    } else {
      ioc.run();
    }
    return result;
  };
  auto fail = [&](std::string what) {
    out.error = std::move(what);
    error_code ignored;
    sock.close(ignored);
    return out;
  };
  // Reads and writes first take what the socket can do without a wait and
  // go through the completion port only when it can do nothing: a system
  // call per piece instead of a round trip.
  bool nonBlocking = false;
  auto readSome = [&](asio::mutable_buffer b) {
    if (nonBlocking) {
      transferred = sock.read_some(b, result);
      if (result != asio::error::would_block) return transferred;
    }
    run([&](auto h) { sock.async_read_some(b, h); });
    return transferred;
  };
  auto writeAll = [&](const auto& bufs) {
    beast::buffers_suffix<std::decay_t<decltype(bufs)>> rest(bufs);
    if (nonBlocking) {
      result = {};
      while (beast::buffer_bytes(rest) > 0) {
        rest.consume(sock.write_some(rest, result));
        if (result) break;
      }
      if (result != asio::error::would_block) return result;
    }
    return run([&](auto h) { asio::async_write(sock, rest, h); });
  };

  tcp::endpoint ep(addr, r.port);
  if (run([&](auto h) { sock.async_connect(ep, h); })) return fail(result.message());
  {
    error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    error_code nb;
    sock.non_blocking(true, nb);
    nonBlocking = !nb;
  }

  bhttp::request<bhttp::empty_body> req;
  req.version(11);
  req.method_string(r.method);
  req.target(r.target.empty() ? "/" : r.target);
  req.set(bhttp::field::host, Authority(addr, r.host, r.port));
  req.set(bhttp::field::user_agent, "hexiu-ai");
  for (const auto& [k, v] : r.headers) {
    if (EqualFoldASCII(k, "Content-Length") || EqualFoldASCII(k, "Transfer-Encoding") || EqualFoldASCII(k, "Connection"))
      continue;
    req.set(k, v);
  }
  req.keep_alive(false);
  const bool chunked = r.source && r.bodyLength < 0;
  if (chunked) req.chunked(true);
  else if (r.source) req.content_length(uint64_t(r.bodyLength));
  else if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH") req.content_length(0);

  // The request. A write that fails may be the server refusing the body
  // early: its reply is still read below.
  std::string sendError;
  {
    bhttp::request_serializer<bhttp::empty_body> sr(req);
    if (run([&](auto h) { bhttp::async_write_header(sock, sr, h); })) return fail(result.message());
  }
  if (r.source) {
    std::vector<char> piece(r.bodyLength >= 0 ? size_t(std::clamp<int64_t>(r.bodyLength, 1, kSendPiece)) : kSendPiece);
    uint64_t sent = 0;
    for (;;) {
      std::string err;
      ptrdiff_t n = r.source(piece.data(), piece.size(), &err);
      if (n < 0) return fail(err.empty() ? "request body failed" : err);  // the server sees a cut body
      if (!chunked && sent + uint64_t(n) > uint64_t(r.bodyLength)) return fail("request body longer than its length");
      if (n == 0) {
        if (!chunked && sent != uint64_t(r.bodyLength)) return fail("request body shorter than its length");
        if (chunked && writeAll(asio::const_buffer("0\r\n\r\n", 5)))
          sendError = result.message();
        break;
      }
      sent += uint64_t(n);
      if (chunked) {
        char head[24];
        int hl = std::snprintf(head, sizeof head, "%zx\r\n", size_t(n));
        std::array<asio::const_buffer, 3> bufs{asio::buffer(head, size_t(hl)), asio::buffer(piece.data(), size_t(n)),
                                               asio::buffer("\r\n", 2)};
        writeAll(bufs);
      } else {
        writeAll(asio::const_buffer(piece.data(), size_t(n)));
      }
      if (result) {
        sendError = result.message();
        break;
      }
    }
  }

  // The reply: the header, then the body in pieces.
  beast::flat_buffer buf;
  buf.reserve(64 << 10);
  bhttp::response_parser<bhttp::buffer_body> p;
  p.body_limit(boost::none);
  if (r.method == "HEAD") p.skip(true);
  if (run([&](auto h) { bhttp::async_read_header(sock, buf, p, h); }))
    return fail(sendError.empty() ? result.message() : sendError);
  out.status = static_cast<int>(p.get().result_int());
  CopyHeaders(p.get(), out.headers);
  if (r.onReply && !r.onReply(out.status, out.headers)) {
    out.ok = true;
    error_code ignored;
    sock.close(ignored);
    return out;
  }
  // The body: chunk framing decoded here, data read straight into the
  // piece buffer whenever nothing is buffered (large reads, no copies).
  std::vector<char> piece(kPiece);
  auto deliver = [&](size_t got) {
    if (r.sink) return r.sink(std::string_view(piece.data(), got)) ? std::string() : std::string("stopped by the receiver");
    if (out.body.size() + got > kReplyLimit) return std::string("reply body over 64 MiB");
    out.body.append(piece.data(), got);
    return std::string();
  };
  auto readDirect = [&](size_t want) {
    return readSome(asio::buffer(piece.data(), want));
  };
  auto buffered = [&] { return std::string_view(static_cast<const char*>(buf.data().data()), buf.size()); };
  if (p.is_done()) {
    // HEAD, 204, 304: no body.
  } else if (p.chunked()) {
    detail::ChunkDecoder chunks;
    for (;;) {
      std::string_view in = buffered();
      const size_t had = in.size();
      size_t got = 0;
      std::string why;
      auto step = chunks.Feed(in, piece.data(), piece.size(), &got, &why);
      buf.consume(had - in.size());
      if (step == detail::ChunkDecoder::Step::Error) return fail("bad chunked reply: " + why);
      if (step == detail::ChunkDecoder::Step::Done) break;
      if (got == 0 && chunks.DirectLeft() > 0) {
        got = readDirect(size_t(std::min<uint64_t>(piece.size(), chunks.DirectLeft())));
        if (result) return fail(result.message());
        chunks.Took(got);
      }
      if (got > 0) {
        if (std::string e = deliver(got); !e.empty()) return fail(e);
        continue;
      }
      readSome(buf.prepare(64 << 10));
      if (result) return fail(result.message());
      buf.commit(transferred);
    }
  } else if (auto len = p.content_length()) {
    uint64_t left = *len;
    while (left > 0) {
      size_t got;
      if (buf.size() > 0) {
        got = size_t(std::min<uint64_t>({left, buf.size(), piece.size()}));
        std::memcpy(piece.data(), buf.data().data(), got);
        buf.consume(got);
      } else {
        got = readDirect(size_t(std::min<uint64_t>(left, piece.size())));
        if (result) return fail(result.message());
      }
      left -= got;
      if (std::string e = deliver(got); !e.empty()) return fail(e);
    }
  } else {
    // Neither length nor chunks: the body ends with the connection.
    while (buf.size() > 0) {
      size_t got = std::min(buf.size(), piece.size());
      std::memcpy(piece.data(), buf.data().data(), got);
      buf.consume(got);
      if (std::string e = deliver(got); !e.empty()) return fail(e);
    }
    for (;;) {
      size_t got = readDirect(piece.size());
      if (result == asio::error::eof) break;
      if (result) return fail(result.message());
      if (std::string e = deliver(got); !e.empty()) return fail(e);
    }
  }
  out.ok = true;
  error_code ignored;
  sock.shutdown(tcp::socket::shutdown_both, ignored);
  return out;
}

}  // namespace hx::http
