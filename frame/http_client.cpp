// The loopback HTTP client of the machine commands: one request, one reply,
// one deadline for the whole exchange.
#include <chrono>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "frame/http.h"
#include "frame/text.h"

namespace hx::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr uint64_t kReplyLimit = 64ull << 20;

}  // namespace

ClientResult Fetch(const std::string& host, uint16_t port, const std::string& method, const std::string& target,
                   const std::string* body, const std::string& contentType, int timeoutMs) {
  ClientResult out;
  error_code ec;
  // Only literal addresses and "localhost": a name lookup could leave the machine.
  asio::ip::address addr = host == "localhost" ? asio::ip::address(asio::ip::address_v4::loopback())
                                               : asio::ip::make_address(host, ec);
  if (ec) {
    out.error = "invalid address " + host;
    return out;
  }

  asio::io_context ioc{1};
  beast::tcp_stream stream(ioc);
  error_code result;
  // Every step runs under the same deadline, set once: the time-out is for the
  // whole exchange, not per step.
  stream.expires_after(std::chrono::milliseconds(timeoutMs));
  auto run = [&](auto start) {
    result = asio::error::would_block;
    start([&](error_code e, auto&&...) { result = e; });
    ioc.restart();
    ioc.run();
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
  std::string authority = addr.is_v6() ? "[" + host + "]" : host;
  req.set(bhttp::field::host, authority + ":" + std::to_string(port));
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
  for (const auto& f : res) {
    out.headers.emplace(ToLowerASCII(std::string_view(f.name_string().data(), f.name_string().size())),
                        std::string(f.value()));
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return out;
}

}  // namespace hx::http
