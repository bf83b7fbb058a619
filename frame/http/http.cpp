// The HTTP server behind every control channel: Boost.Beast for the protocol,
// Asio's asynchronous model on a few I/O threads, so a thousand connections
// cost no thousand threads. Handlers run on those threads; one that blocks
// for seconds (launching a tool, forwarding to another program, waiting for
// the UI thread) is soon replaced by a fresh thread, so the sockets never
// wait for it (see IoCrew in frame/http/crew.h).
//
// Every read and write has a deadline: a header must arrive soon after the
// connection opens or its first byte, the whole request within the read
// time-out, the next request within the idle time-out, each read or write of
// a streaming route within that route's idle time-out, and a body, plain or
// streamed, at the minimum rate once its grace has passed. One sweep a tenth of
// a second, while any connection is open, closes the connections past theirs (or wakes the handler waiting
// on a streamed read or write); a timer per operation costs more under Wine
// than the read it guards.
//
// The connections themselves, their protocol and their limits, are
// frame/http/session.{h,cpp}; this file is the server around them: the port,
// the accept side and its cap, the sweep, and the start and stop.
#include "frame/http/http.h"
#include "frame/http/cap.h"
#include "frame/http/crew.h"
#include "frame/http/session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace hx::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using detail::Conn;
using detail::Core;
using detail::Route;

// ---- Server ----------------------------------------------------------------

namespace {

// At the connection cap, requests younger than this are spared while older
// incomplete ones can make room: a client that has just connected has had
// no time to send anything.
constexpr auto kYoung = std::chrono::seconds(1);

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
  asio::io_context ioc{detail::kIoThreads};
  tcp::acceptor acceptor{asio::make_strand(ioc)};

  // Whom a newcomer replaces at the cap (see detail::PickVictim), or nullptr.
  static std::shared_ptr<Conn> Victim(const std::vector<std::shared_ptr<Conn>>& open, int64_t minRate) {
    using Clock = std::chrono::steady_clock;
    std::vector<detail::ConnLoad> loads;
    loads.reserve(open.size());
    for (const auto& p : open) loads.push_back(p->Load());
    const ptrdiff_t at = detail::PickVictim(
        loads, Clock::now().time_since_epoch().count(), std::chrono::duration_cast<Clock::duration>(kYoung).count(),
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count(), minRate);
    return at < 0 ? nullptr : open[size_t(at)];
  }

  // Takes a new connection. At the cap a connection that is not being
  // served makes room (see Victim); only when every connection is busy in a
  // request is the new one closed at once.
  void Admit(tcp::socket s) {
    std::shared_ptr<Conn> victim;
    std::shared_ptr<Conn> sess;
    // Locked sessions are released only after the lock: a last reference
    // dropped under it would run ~Conn, which takes the same lock.
    std::vector<std::shared_ptr<Conn>> seen;
    bool arm = false;
    {
      std::lock_guard lk(core->mu);
      if (core->stopping) return;
      if (int(core->conns.size()) >= core->opt.maxConnections) {
        for (auto& w : core->conns)
          if (auto p = w.lock()) seen.push_back(std::move(p));
        victim = Victim(seen, core->opt.minBodyRate);
        if (!victim) return;  // s closes as it goes out of scope
        core->conns.erase(victim->place);
        victim->listed = false;
      }
      {
        // A reply goes out in one piece anyway; Nagle would only hold a
        // short one back waiting for the client's acknowledgement.
        error_code e;
        s.set_option(tcp::no_delay(true), e);
      }
      sess = detail::NewSession(core, std::move(s));
      sess->place = core->conns.insert(core->conns.end(), sess);
      sess->listed = true;
      arm = !sweeping;
      sweeping = true;
    }
    if (arm) asio::post(ioc, [this] { Sweep(); });
    if (victim) {
      // A streaming handler waiting for its body is woken to give up; the
      // rest closes on the connection's strand.
      victim->evicted = true;
      victim->Expire(std::chrono::steady_clock::now());
      asio::post(victim->stream.get_executor(), [victim] { victim->Close(); });
    }
    asio::dispatch(sess->stream.get_executor(), [sess] { sess->Begin(); });
  }

  void Accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket s) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        try {
          Admit(std::move(s));
        } catch (const std::exception& e) {
          core->Log(std::string("HTTP 接受连接失败: ") + e.what());
        }
      } else {
        // Out of sockets or memory: give the system a moment instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Accept();
    });
  }

  // The sweep runs only while there are connections (an idle channel costs
  // no wake-ups): the first admitted connection arms it, and a sweep that
  // finds none left stops. Under core->mu.
  asio::steady_timer sweeper{ioc};
  bool sweeping = false;

  void Sweep() {
    sweeper.expires_after(std::chrono::milliseconds(100));
    sweeper.async_wait([this](error_code ec) {
      if (ec) return;
      auto now = std::chrono::steady_clock::now();
      std::vector<std::shared_ptr<Conn>> open;  // released after the lock (see Admit)
      {
        std::lock_guard lk(core->mu);
        if (core->stopping) return;
        for (auto& w : core->conns)
          if (auto p = w.lock()) open.push_back(std::move(p));
        if (open.empty()) {
          sweeping = false;
          return;
        }
      }
      for (auto& p : open) {
        if (!p->PastDeadline(now)) continue;
        p->Expire(now);  // a streaming handler waiting on a read or write
        // Checked again on the strand: the connection may have moved on.
        asio::post(p->stream.get_executor(), [p] {
          if (p->PastDeadline(std::chrono::steady_clock::now())) p->Close();
        });
      }
      open.clear();
      Sweep();
    });
  }

  // While the I/O threads run, each connection is closed on its own strand;
  // once they have stopped, right here.
  void CloseAll(bool running) {
    std::vector<std::shared_ptr<Conn>> open;
    {
      std::lock_guard lk(core->mu);
      for (auto& w : core->conns)
        if (auto p = w.lock()) open.push_back(std::move(p));
    }
    for (auto& p : open) {
      p->Cut();
      if (running) asio::post(p->stream.get_executor(), [p] { p->Close(); });
      else p->Close();
    }
  }
};

Server::Server(ServerOptions o) : impl_(std::make_unique<Impl>()) {
  impl_->core->opt = std::move(o);
  auto core = impl_->core;
  core->exec.emplace(impl_->ioc.get_executor());
  core->crew = std::make_shared<detail::IoCrew>(impl_->ioc, std::max(core->opt.maxConnections, 8) + 16,
                                                [core = core.get()](const std::string& line) { core->Log(line); });
}

Server::~Server() {
  Stop();
  error_code ec;
  impl_->acceptor.close(ec);
  impl_->CloseAll(false);
}

void Server::Handle(std::string pattern, Handler h, RouteOptions o) {
  auto& routes = impl_->core->routes;
  for (Route& r : routes) {
    if (r.pattern == pattern) {
      r.handler = std::move(h);
      r.opt = o;
      return;
    }
  }
  routes.push_back({std::move(pattern), std::move(h), o});
}

bool Server::Listen(std::string* err) {
  const ServerOptions& opt = impl_->core->opt;
  auto fail = [&](const std::string& what, const error_code& ec) {
    if (err)
      *err = "listen tcp " + opt.host + ":" + std::to_string(opt.port) + ": " + what + ": " + SocketErrorText(ec);
    error_code ignored;
    impl_->acceptor.close(ignored);
    return false;
  };
  error_code ec;
  auto& a = impl_->acceptor;
  tcp::endpoint ep;
  if (opt.host.empty() || opt.host == "::") {
    // Every interface: one IPv6 socket that takes IPv4 callers too (as
    // v4-mapped addresses); plain IPv4 where the system has no IPv6.
    ep = tcp::endpoint(tcp::v6(), opt.port);
    a.open(tcp::v6(), ec);
    if (!ec) a.set_option(asio::ip::v6_only(false), ec);
    if (ec) {
      error_code ignored;
      a.close(ignored);
      ep = tcp::endpoint(tcp::v4(), opt.port);
      a.open(tcp::v4(), ec);
    }
  } else {
    auto addr = asio::ip::make_address(opt.host, ec);
    if (ec) return fail("address", ec);
    ep = tcp::endpoint(addr, opt.port);
    a.open(ep.protocol(), ec);
  }
  if (ec) return fail("socket", ec);
  // Exclusive use of the port, and no SO_REUSEADDR (which asio's acceptor
  // constructor would set): on Windows that lets a second program bind the
  // same port and silently take over some connections.
  BOOL on = TRUE;
  if (::setsockopt(a.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) !=
      0)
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
  {
    std::lock_guard lk(impl_->core->mu);
    if (impl_->core->stopping) return;
  }
  // Keeps the I/O threads in run() between connections.
  auto work = asio::make_work_guard(impl_->ioc);
  asio::post(impl_->acceptor.get_executor(), [this] { impl_->Accept(); });
  impl_->core->crew->Run();
  error_code ec;
  impl_->acceptor.close(ec);
  impl_->CloseAll(false);
}

void Server::Stop() {
  Impl& im = *impl_;
  {
    std::lock_guard lk(im.core->mu);
    im.core->stopping = true;
  }
  // Cuts the connections on the I/O threads, lets running handlers finish,
  // then ends run() everywhere.
  asio::post(im.acceptor.get_executor(), [&im] {
    error_code ec;
    im.acceptor.close(ec);
  });
  asio::post(im.ioc, [&im] { im.CloseAll(true); });
  {
    std::unique_lock lk(im.core->mu);
    im.core->settled.wait(lk, [&] { return im.core->handlers == 0; });
  }
  im.ioc.stop();
}

}  // namespace hx::http
