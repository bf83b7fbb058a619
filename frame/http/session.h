#pragma once
// The server's side of frame/http as its connections see it, and each
// connection as the server sees it: what every connection shares with the
// server (Core), and the limits and time-outs one runs under (Conn), which the
// accept side reads at the connection cap and the sweep reads every tenth of a
// second. The protocol itself (reading, bodies, replies, keep-alive) is
// frame/http/session.cpp, the only file that needs Beast.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "frame/http/http.h"
#include "frame/http/cap.h"
#include "frame/http/crew.h"

namespace hx::http::detail {

using tcp = asio::ip::tcp;

struct Route {
  std::string pattern;
  Handler handler;
  RouteOptions opt;
};

struct Conn;

// What the sessions share with the server object. Held by shared_ptr so a
// session never outlives what it reads.
struct Core {
  ServerOptions opt;
  std::vector<Route> routes;  // fixed once Serve() runs
  uint16_t port = 0;
  std::shared_ptr<IoCrew> crew;
  std::optional<asio::io_context::executor_type> exec;

  std::mutex mu;
  std::condition_variable settled;
  std::atomic<bool> stopping{false};
  std::atomic<int> handlers{0};  // running now
  // Open connections.
  std::list<std::weak_ptr<Conn>> conns;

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
    if (!opt.log) return;
    try {
      opt.log(line);
    } catch (...) {}
  }

  // Around a handler; false when the server is stopping (no handler runs).
  bool EnterHandler() {
    ++handlers;
    if (!stopping) return true;
    LeaveHandler();
    return false;
  }
  void LeaveHandler() {
    if (--handlers == 0 && stopping) {
      std::lock_guard lk(mu);
      settled.notify_all();
    }
  }

  // The minimum body rate (ServerOptions::minBodyRate) applies.
  bool RateRule() const { return opt.minBodyRate > 0; }
  std::chrono::steady_clock::duration Grace() const { return std::chrono::milliseconds(std::max(opt.bodyGraceMs, 0)); }

  // 0 (or less) is no limit.
  int HeaderTimeoutMs() const {
    if (opt.readTimeoutMs <= 0) return opt.headerTimeoutMs;
    if (opt.headerTimeoutMs <= 0) return opt.readTimeoutMs;
    return std::min(opt.headerTimeoutMs, opt.readTimeoutMs);
  }
};

// One connection's limits and time-outs: its deadline, what it waits for
// (for the choice at the cap), and the wait a streaming handler's thread may
// be blocked in, which the sweep and Stop wake.
struct Conn {
  using Wait = ConnWait;

  Conn(std::shared_ptr<Core> c, tcp::socket s) : core(std::move(c)), stream(std::move(s)) {}
  virtual ~Conn() {
    std::lock_guard lk(core->mu);
    if (listed) core->conns.erase(place);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads the first request; on the connection's strand.
  virtual void Begin() = 0;

  std::shared_ptr<Core> core;
  tcp::socket stream;
  // steady_clock ticks; 0 while nothing is awaited (a handler runs).
  std::atomic<int64_t> deadline{0};

  // Guarded by core->mu: the place in core->conns.
  std::list<std::weak_ptr<Conn>>::iterator place;
  bool listed = false;
  // What the connection waits for and since when, so the accept side can
  // pick whom to drop at the cap. Plain atomics: set on every request, read
  // only at the cap.
  std::atomic<Wait> wait{Wait::Header};
  std::atomic<int64_t> waitSince{std::chrono::steady_clock::now().time_since_epoch().count()};
  // Bytes of the current request received so far (header and body), so the
  // slowest incomplete request can be told at the cap.
  std::atomic<int64_t> reqBytes{0};
  // A streaming route's body: the steady_clock ticks spent waiting for it
  // (before the wait now running), when that wait began (0: none runs), and
  // the bytes it brought.
  std::atomic<int64_t> bodyWaited{0};
  std::atomic<int64_t> bodyWaitStart{0};
  std::atomic<int64_t> bodyBytes{0};
  // Set when a newcomer took this connection's place at the cap.
  std::atomic<bool> evicted{false};

  // An operation the handler's thread waits for (Session::Await). inIo and
  // the results are guarded by ioMu; `cut` is set once the server stops.
  std::mutex ioMu;
  std::condition_variable ioCv;
  bool inIo = false;
  bool ioDone = false;
  bool ioExpired = false;
  std::atomic<bool> cut{false};

  ConnLoad Load() const { return {wait, waitSince, reqBytes, bodyWaitStart, bodyWaited, bodyBytes}; }

  void SetWait(Wait w) {
    // A body goes on counting from the start of its request.
    if (w == Wait::Idle || w == Wait::Header || w == Wait::Closing)
      waitSince = std::chrono::steady_clock::now().time_since_epoch().count();
    wait = w;
  }

  void DeadlineAt(std::chrono::steady_clock::time_point t) { deadline = t.time_since_epoch().count(); }
  void DeadlineIn(std::chrono::steady_clock::duration d) { DeadlineAt(std::chrono::steady_clock::now() + d); }
  // A time-out from the options, counted from `from`; 0 or less is none.
  void DeadlineAfter(std::chrono::steady_clock::time_point from, int ms) {
    if (ms > 0) DeadlineAt(from + std::chrono::milliseconds(ms));
    else deadline = 0;
  }
  bool PastDeadline(std::chrono::steady_clock::time_point now) const {
    int64_t d = deadline;
    return d != 0 && now.time_since_epoch().count() > d;
  }

  void Close() {
    deadline = 0;
    boost::system::error_code ec;
    stream.close(ec);
  }

  // From the sweep (any thread): wakes a wait past its deadline.
  void Expire(std::chrono::steady_clock::time_point now) {
    std::lock_guard lk(ioMu);
    if (!inIo || !(cut || evicted || PastDeadline(now))) return;
    ioExpired = true;
    ioCv.notify_all();
  }

  // From Stop: no streamed operation waits any longer.
  void Cut() {
    cut = true;
    Expire(std::chrono::steady_clock::now());
  }
};

// A connection that speaks HTTP on the socket, not started yet (Begin).
std::shared_ptr<Conn> NewSession(std::shared_ptr<Core> core, tcp::socket s);

}  // namespace hx::http::detail
