// Clients that send their request slowly or announce too much: a trickle of
// body bytes must neither hold its connection for long nor keep new clients
// out at the connection cap, a body over the cap is refused before it is
// read, and healthy slow uploads still arrive whole. Real loopback sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/http/http.h"
#include "frame/http/tests/testutil.h"

namespace {

using namespace hx::http;
using namespace hx::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads the whole body; answers "<bytes>" or the read's failure with 400.
void Count(const Request& r, Response& w) {
  char b[4096];
  uint64_t total = 0;
  for (;;) {
    std::string err;
    ptrdiff_t n = r.ReadBody(b, sizeof b, &err);
    if (n < 0) return WriteText(w, 400, "fail: " + err);
    if (n == 0) break;
    total += uint64_t(n);
  }
  w.Body(std::to_string(total));
}

RouteOptions Streaming(int64_t cap = -1) {
  RouteOptions o;
  o.stream = true;
  o.maxBody = cap;
  o.idleTimeoutMs = 60000;
  return o;
}

std::string Post(uint16_t port, const std::string& target, size_t length) {
  return "POST " + target + " HTTP/1.1\r\nHost: " + Host(port) + "\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// Connections that sent a header announcing a body and then trickle one
// byte per connection every `everyMs`, as a slow-sender flood does.
class Tricklers {
 public:
  Tricklers(uint16_t port, const std::vector<std::string>& targets, int everyMs) {
    for (const auto& t : targets) {
      auto r = std::make_unique<Raw>(port);
      r->Send(Post(port, t, 100000));
      conns_.push_back(std::move(r));
    }
    th_ = std::thread([this, everyMs] {
      while (!stop_) {
        for (auto& r : conns_) r->Send("x");  // fails quietly once cut off
        for (int i = 0; i < everyMs / 10 && !stop_; ++i) std::this_thread::sleep_for(milliseconds(10));
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    th_.join();
  }

 private:
  std::vector<std::unique_ptr<Raw>> conns_;
  std::atomic<bool> stop_{false};
  std::thread th_;
};

// Sends `length` bytes of body in pieces of `piece` every `everyMs` and
// returns the reply.
std::string PaceUpload(uint16_t port, const std::string& target, size_t length, size_t piece, int everyMs) {
  Raw r(port);
  if (!r.Send(Post(port, target, length))) return {};
  for (size_t sent = 0; sent < length; sent += piece) {
    if (!r.Send(std::string(std::min(piece, length - sent), 'u'))) return {};
    std::this_thread::sleep_for(milliseconds(everyMs));
  }
  return r.Reply(10000);
}

// At the cap, requests still trickling in (plain bodies the server reads,
// streaming bodies a handler waits for) make room for new clients, while a
// streaming upload that keeps a healthy pace is never the one cut.
TEST(HttpSlow, TricklingRequestsGiveWayToNewClientsAtTheCap) {
  ServerOptions o;
  o.maxConnections = 8;
  o.readTimeoutMs = 60000;
  o.bodyGraceMs = 60000;  // the minimum rate stays out of this: only the cap's choice is tried
  Running s(o, [](Server& srv) {
    srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); });
    srv.Handle("/up", Count, Streaming());
  });
  std::string healthy;
  std::thread upload([&] { healthy = PaceUpload(s.port(), "/up", 80000, 2000, 50); });  // ~40 KB/s for 2 s
  std::vector<std::string> targets;
  for (int i = 0; i < 12; ++i) targets.push_back(i % 2 ? "/" : "/up");
  Tricklers flood(s.port(), targets, 300);
  std::this_thread::sleep_for(milliseconds(1300));  // the trickles are no longer young
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto t0 = Clock::now();
    ClientResult r = Fetch("127.0.0.1", s.port(), "GET", "/", nullptr, "", 5000);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "ok");
    EXPECT_LT(Clock::now() - t0, milliseconds(3000));
    std::string body = "small";
    r = Fetch("127.0.0.1", s.port(), "POST", "/up", &body, "", 5000);
    EXPECT_EQ(r.body, "5");
  }
  upload.join();
  EXPECT_EQ(BodyOf(healthy), "80000") << healthy;
}

// A flood that keeps reconnecting leaves only young connections: streaming
// uploads that have not yet brought a second's worth at the minimum rate
// give way as well, so a newcomer is not turned away.
TEST(HttpSlow, YoungTricklingUploadsGiveWayToo) {
  ServerOptions o;
  o.maxConnections = 4;
  Running s(o, [](Server& srv) {
    srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); });
    srv.Handle("/up", Count, Streaming());
  });
  std::vector<std::unique_ptr<Raw>> young;
  for (int i = 0; i < 4; ++i) {
    young.push_back(std::make_unique<Raw>(s.port()));
    ASSERT_TRUE(young.back()->Send(Post(s.port(), "/up", 100000) + "abc"));
  }
  std::this_thread::sleep_for(milliseconds(150));  // every handler waits for more
  ClientResult r = Fetch("127.0.0.1", s.port(), "GET", "/", nullptr, "", 5000);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "ok");
}

// Past the grace a body has to come at the minimum rate: a trickle is cut
// soon, on plain and streaming routes alike, while a slow but real upload
// (4 KB/s) goes on to its end.
TEST(HttpSlow, BodyBelowTheMinimumRateIsCutAfterTheGrace) {
  ServerOptions o;
  o.readTimeoutMs = 60000;
  o.bodyGraceMs = 500;
  Running s(o, [](Server& srv) {
    srv.Handle("/", [](const Request& r, Response& w) { w.Body(std::to_string(r.body.size())); });
    srv.Handle("/up", Count, Streaming());
  });
  for (const char* target : {"/", "/up"}) {
    SCOPED_TRACE(target);
    Raw r(s.port());
    ASSERT_TRUE(r.Send(Post(s.port(), target, 1000)));
    auto t0 = Clock::now();
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      while (!stop && r.Send("x")) std::this_thread::sleep_for(milliseconds(200));
    });
    EXPECT_TRUE(r.ClosedWithin(4000));
    EXPECT_LT(Clock::now() - t0, milliseconds(3000));
    stop = true;
    trickle.join();

    EXPECT_EQ(BodyOf(PaceUpload(s.port(), target, 8000, 400, 100)), "8000");
  }
}

// A body over the cap is refused before any of it is read, without a 100
// Continue: with the route's own answer where the handler refuses a cut
// body itself, 413 otherwise. A Content-Length that is not a number in
// range is 400 at once.
TEST(HttpSlow, BodyOverTheCapIsRefusedBeforeItIsRead) {
  ServerOptions o;
  o.maxBody = 1000;
  std::atomic<int> echoed{0};
  Running s(o, [&](Server& srv) {
    srv.Handle("/echo", [&](const Request& r, Response& w) {
      ++echoed;
      w.Body(r.body);
    });
    srv.Handle("/own", [](const Request& r, Response& w) {
      if (r.bodyTruncated) return WriteText(w, 400, "参数错误：请求体应为 JSON");
      w.Body("fine");
    });
    srv.Handle("/up", Count, Streaming(1000));
  });
  const std::string host = "Host: " + Host(s.port()) + "\r\n";
  const std::string expect = "Expect: 100-continue\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
    std::string body;  // empty: not checked
  } cases[] = {
      {"invited", "POST /echo HTTP/1.1\r\n" + host + expect + "Content-Length: 1000000000\r\n", 413, ""},
      {"route's own refusal", "POST /own HTTP/1.1\r\n" + host + expect + "Content-Length: 1000000000\r\n", 400,
       "参数错误：请求体应为 JSON\n"},
      {"streaming route", "POST /up HTTP/1.1\r\n" + host + expect + "Content-Length: 1000000000\r\n", 400,
       "fail: 请求体过大\n"},
      {"largest length", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 18446744073709551615\r\n", 413, ""},
      {"overflowing length", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 18446744073709551616\r\n", 400, ""},
      {"far overflowing", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999999\r\n", 400, ""},
      {"negative", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: -1\r\n", 400, ""},
      {"two lengths", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(s.port());
    auto t0 = Clock::now();
    ASSERT_TRUE(r.Send(c.head + "\r\n"));
    std::string reply = r.Reply(5000);
    EXPECT_LT(Clock::now() - t0, milliseconds(2000));
    EXPECT_EQ(StatusOf(reply), c.status) << reply;  // the first reply: no 100 Continue before it
    if (!c.body.empty()) EXPECT_EQ(BodyOf(reply), c.body);
    EXPECT_NE(Raw::Lower(reply).find("connection: close\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(r.ClosedWithin(3000));
  }
  EXPECT_EQ(echoed.load(), 2);  // asked for its answer twice, never given a body; both answers replaced by 413

  // A client that reads only once its whole body is out (as simple ones do)
  // still gets to see its answer (on the first cap's worth): what it sends
  // past the cap is read away meanwhile.
  {
    Raw r(s.port());
    ASSERT_TRUE(r.Send(Post(s.port(), "/own", 4 << 20)));
    const std::string piece(64 << 10, 'p');
    bool sent = true;
    for (int i = 0; i < 64 && sent; ++i) {
      sent = r.Send(piece);
      std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(StatusOf(r.Reply()), 400);
  }

  // Within the cap the invitation still comes.
  Raw ok(s.port());
  ASSERT_TRUE(ok.Send("POST /echo HTTP/1.1\r\n" + host + expect + "Content-Length: 1000\r\n\r\n"));
  EXPECT_EQ(StatusOf(ok.Reply(3000)), 100);
  ASSERT_TRUE(ok.Send(std::string(1000, 'b')));
  EXPECT_EQ(BodyOf(ok.Reply()), std::string(1000, 'b'));
}

// Connections already answered and only draining what their clients still
// send (a refusal before the body was read) are the first to make room.
TEST(HttpSlow, AnsweredConnectionsThatAreClosingMakeRoom) {
  ServerOptions o;
  o.maxConnections = 4;
  Running s(o, [](Server& srv) {
    srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); });
    srv.Handle(
        "/refuse", [](const Request&, Response& w) { WriteText(w, 400, "no"); }, Streaming());
  });
  std::vector<std::unique_ptr<Raw>> refused;
  for (int i = 0; i < 4; ++i) {
    refused.push_back(std::make_unique<Raw>(s.port()));
    ASSERT_TRUE(refused.back()->Send(Post(s.port(), "/refuse", 100000)));
    EXPECT_EQ(StatusOf(refused.back()->Reply()), 400);
  }
  ClientResult r = Fetch("127.0.0.1", s.port(), "GET", "/", nullptr, "", 5000);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "ok");
}

}  // namespace
