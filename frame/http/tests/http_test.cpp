// The server and client over real loopback sockets: raw Winsock where the test
// needs to control the bytes on the wire, Fetch elsewhere.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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

// Answers with the pattern that caught the request and the decoded path.
Handler Tag(std::string name) {
  // name is captured by copy because the handler lives on after Tag has returned.
  return [name](const Request& r, Response& w) { w.Body(name + " " + r.path + " q=" + r.query); };
}

// A pattern without a closing slash matches that one path; with the slash it also takes whatever
// lies below. The longest match wins: /api/pomodoro/config goes to pomcfg, while
// /api/pomodoro/config/x falls back to pom/. /api/tools/ is a 404 because only the form without
// the slash is registered.
TEST(HttpServer, RouteTableMatchesExactPrefixAndLongest) {
  Running s({}, [](Server& srv) {
    srv.Handle("/api/tools", Tag("tools"));
    srv.Handle("/api/reminders", Tag("rem"));
    srv.Handle("/api/reminders/", Tag("rem/"));
    srv.Handle("/api/pomodoro/", Tag("pom/"));
    srv.Handle("/api/pomodoro/config", Tag("pomcfg"));
  });
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/api/tools", 200, "tools /api/tools q="},
      {"/api/tools?x=1&y", 200, "tools /api/tools q=x=1&y"},
      {"/api/tools/", 404, "404 page not found\n"},
      {"/api/tool", 404, "404 page not found\n"},
      {"/", 404, "404 page not found\n"},
      {"/api/reminders", 200, "rem /api/reminders q="},
      {"/api/reminders/7", 200, "rem/ /api/reminders/7 q="},
      {"/api/reminders/", 200, "rem/ /api/reminders/ q="},
      {"/api/pomodoro/config", 200, "pomcfg /api/pomodoro/config q="},
      {"/api/pomodoro/config/x", 200, "pom/ /api/pomodoro/config/x q="},
      {"/api/pomodoro/start", 200, "pom/ /api/pomodoro/start q="},
      {"/api/%74ools", 200, "tools /api/tools q="},  // matched on the decoded path
      {"/api/reminders/%E4%B8%AD", 200, "rem/ /api/reminders/中 q="},
      {"http://127.0.0.1/api/tools?a", 200, "tools /api/tools q=a"},  // absolute form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string target = c.target;
    if (size_t at = target.find("127.0.0.1/"); at != std::string::npos)
      target.insert(at + 9, ":" + std::to_string(s.port()));
    ClientResult r = Fetch("127.0.0.1", s.port(), "GET", target, nullptr, "", 5000);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(HttpServer, NotFoundIsPlainTextWithNosniff) {
  Running s;
  ClientResult r = Fetch("127.0.0.1", s.port(), "POST", "/nothing", nullptr, "", 5000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
  // 18 characters and the newline.
  EXPECT_EQ(r.headers["content-length"], "19");
}

TEST(HttpServer, HandlerAnswersItsOwn405AndSeesRequestParts) {
  Running s({}, [](Server& srv) {
    srv.Handle("/api/status", [](const Request& r, Response& w) {
      // Routes are chosen by path alone, so the handler turns a wrong method away itself.
      // WriteText adds the newline that the check of the body expects.
      if (r.method != "GET") return WriteText(w, 405, "仅支持 GET");
      w.Header("content-type", "application/json; charset=utf-8");
      w.Body(r.QueryParam("name") + "|" + r.QueryParam("missing") + "|" + r.Header("X-Test") + "|" +
             r.remoteAddr.substr(0, 10));
    });
  });
  ClientResult bad = Fetch("127.0.0.1", s.port(), "DELETE", "/api/status", nullptr, "", 5000);
  ASSERT_TRUE(bad.ok) << bad.error;
  EXPECT_EQ(bad.status, 405);
  EXPECT_EQ(bad.body, "仅支持 GET\n");
  EXPECT_EQ(bad.headers["content-type"], "text/plain; charset=utf-8");

  Raw c(s.port());
  // Both %20 and + decode to a blank, the first of the two name values wins, a missing parameter
  // reads as empty, and X-Test is found although it is sent in lower case.
  ASSERT_TRUE(c.Send(Get(s.port(), "/api/status?name=a%20b+c&name=second", "x-test: yes\r\n")));
  std::string reply = c.Reply();
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_EQ(BodyOf(reply), "a b c||yes|127.0.0.1:");
  EXPECT_NE(Raw::Lower(reply).find("content-type: application/json; charset=utf-8\r\n"), std::string::npos);
}

TEST(HttpServer, KeepAliveServesRequestsInTurnAndHeadHasLengthOnly) {
  Running s(
      {}, [](Server& srv) { srv.Handle("/x", [](const Request& r, Response& w) { w.Body("body of " + r.method); }); });
  Raw c(s.port());
  // Both requests leave in one send, so the second is already waiting while the first is served;
  // the replies must still come one at a time and in order.
  ASSERT_TRUE(c.Send(Get(s.port(), "/x") + "HEAD /x HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n\r\n"));
  std::string first = c.Reply();
  EXPECT_EQ(BodyOf(first), "body of GET");
  EXPECT_NE(Raw::Lower(first).find("content-length: 11\r\n"), std::string::npos);
  // The HEAD reply announces the length of the body it leaves out; the next
  // request on the connection proves no body bytes followed.
  std::string head = c.Reply(5000, true);
  EXPECT_EQ(StatusOf(head), 200);
  EXPECT_NE(Raw::Lower(head).find("content-length: 12\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(head), "");
  ASSERT_TRUE(c.Send(Get(s.port(), "/x")));
  EXPECT_EQ(BodyOf(c.Reply()), "body of GET");
}

// A body over the cap that is sent without waiting for an invitation is
// read up to the cap and handed on marked as cut (a route may judge that
// prefix, or refuse it with its own error); the connection then ends.
TEST(HttpServer, BodyOverTheCapIsCutAndTheConnectionClosed) {
  ServerOptions o;
  // The cap itself is still allowed: 1000 bytes arrive whole, 1001 are cut to 1000.
  o.maxBody = 1000;
  Running s(o, [](Server& srv) {
    srv.Handle("/echo", [](const Request& r, Response& w) {
      w.Body(std::to_string(r.body.size()) + (r.bodyTruncated ? " cut" : " whole") + " " + r.body.substr(0, 3));
    });
    srv.Handle("/own", [](const Request& r, Response& w) {
      if (r.bodyTruncated) return WriteText(w, 400, "too large: " + std::to_string(r.body.size()));
      w.Body("whole");
    });
  });
  struct Case {
    const char* target;
    size_t len;
    bool chunked;
    int status;
    const char* want;
    bool closed;
  } cases[] = {
      {"/echo", 1000, false, 200, "1000 whole abc", false}, {"/echo", 1000, true, 200, "1000 whole abc", false},
      {"/echo", 1001, false, 200, "1000 cut abc", true},    {"/echo", 300000, false, 200, "1000 cut abc", true},
      {"/echo", 5000, true, 200, "1000 cut abc", true},     {"/own", 1001, false, 400, "too large: 1000\n", true},
      {"/own", 5000, true, 400, "too large: 1000\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.len) + (c.chunked ? " chunked" : ""));
    // The mark at the front shows that it is the beginning of the body that is kept. len must be
    // at least 3, or the subtraction would wrap.
    std::string body = "abc" + std::string(c.len - 3, 'x');
    std::string req = "POST " + std::string(c.target) + " HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n";
    if (c.chunked) {
      char size[32];
      snprintf(size, sizeof size, "%zx", body.size());
      // The whole body travels as one chunk with its size in hex, 1388 for 5000 bytes. The server
      // cannot know from the header that it will pass the cap.
      req += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    } else {
      req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    Raw r(s.port());
    std::thread sender([&] { r.Send(req); });  // the server may stop reading midway
    std::string reply = r.Reply();
    sender.join();
    EXPECT_EQ(StatusOf(reply), c.status);
    EXPECT_EQ(BodyOf(reply), c.want);
    if (c.closed) {
      EXPECT_NE(Raw::Lower(reply).find("connection: close\r\n"), std::string::npos);
      EXPECT_TRUE(r.ClosedWithin(3000));
    } else {
      // A body that fits is read to its end, so the connection is ready for another request and
      // must stay open.
      EXPECT_FALSE(r.ClosedWithin(300));
    }
  }
}

TEST(HttpServer, ExpectContinueGetsTheGoAhead) {
  Running s({}, [](Server& srv) { srv.Handle("/echo", [](const Request& r, Response& w) { w.Body(r.body); }); });
  Raw c(s.port());
  ASSERT_TRUE(c.Send("PUT /echo HTTP/1.1\r\nHost: " + Host(s.port()) +
                     "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  // The body is held back until the 100 has come. A server that waited for the five bytes first
  // would let this run out after 3 seconds.
  std::string cont = c.Reply(3000);
  EXPECT_EQ(StatusOf(cont), 100);
  ASSERT_TRUE(c.Send("hello"));
  EXPECT_EQ(BodyOf(c.Reply()), "hello");
}

TEST(HttpServer, LoopbackChannelRefusesForeignHostAndOrigin) {
  Running s({}, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  const std::string p = std::to_string(s.port());
  // On a loopback channel Host must be a loopback name with the server's own port, in either case
  // of letters, and Origin, if sent, must be http with such an authority. A missing or foreign one
  // gives 403, a doubled one 400 even when both agree. The names that go on with .evil.com show
  // that comparing only the beginning is not enough.
  struct Case {
    std::string headers;  // Host and Origin lines
    int status;
  } cases[] = {
      {"Host: 127.0.0.1:" + p + "\r\n", 200},
      {"Host: localhost:" + p + "\r\n", 200},
      {"Host: LocalHost:" + p + "\r\n", 200},
      {"Host: [::1]:" + p + "\r\n", 200},
      {"Host: evil.com:" + p + "\r\n", 403},
      {"Host: 127.0.0.1\r\n", 403},  // a browser sends the port when it is not 80
      {"Host: 127.0.0.1:1\r\n", 403},
      {"Host: 127.0.0.1.evil.com:" + p + "\r\n", 403},
      {"", 403},
      // Two Hosts or two Origins: refused whatever the first one says.
      {"Host: 127.0.0.1:" + p + "\r\nHost: evil.com\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\nOrigin: http://evil.com\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.com\r\nOrigin: http://127.0.0.1:" + p + "\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n", 200},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n", 200},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.com\r\n", 403},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n", 403},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: https://127.0.0.1:" + p + "\r\n", 403},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + ".evil.com\r\n", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    Raw r(s.port());
    // The pattern / also takes /any, so a request that passes the checks gets 200 and not a 404.
    ASSERT_TRUE(r.Send("POST /any HTTP/1.1\r\n" + c.headers + "Content-Length: 2\r\n\r\n{}"));
    std::string reply = r.Reply();
    EXPECT_EQ(StatusOf(reply), c.status);
    if (c.status != 200) {
      EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
      EXPECT_FALSE(BodyOf(reply).empty());
    }
  }
}

// What a browser marks as another page's request: refused on every route
// when it is another site's, and on a route that changes something unless
// it is the server's own page or the user's own hand. Scripts send no mark.
TEST(HttpServer, BrowserMarkedRequestsFromOtherPagesAreRefused) {
  // The marks are judged alike whether or not the server is limited to loopback, so the same table
  // runs against both.
  for (bool loopback : {true, false}) {
    ServerOptions o;
    o.loopbackOnly = loopback;
    Running s(o, [](Server& srv) {
      srv.Handle("/read", [](const Request&, Response& w) { w.Body("ok"); });
      RouteOptions exportLike;
      // A GET normally counts as reading. This flag puts the route under the stricter rule that
      // POST, PUT and DELETE get anywhere.
      exportLike.changes = true;
      srv.Handle(
          "/export", [](const Request&, Response& w) { w.Body("ok"); }, exportLike);
    });
    // For reading, only cross-site is refused, in whatever case it is written. For changing, only
    // same-origin, none or no mark at all passes, so a value the server does not know is refused
    // there too. DELETE on /nothing gives 403 and not 404: the mark counts even where no route
    // exists.
    struct Case {
      const char* method;
      const char* path;
      const char* site;  // Sec-Fetch-Site, "" for none sent
      int status;
    } cases[] = {
        {"GET", "/read", "", 200},
        {"GET", "/read", "same-origin", 200},
        {"GET", "/read", "none", 200},
        {"GET", "/read", "same-site", 200},
        {"GET", "/read", "cross-site", 403},
        {"GET", "/read", "Cross-Site", 403},
        {"GET", "/export", "", 200},
        {"GET", "/export", "same-origin", 200},
        {"GET", "/export", "none", 200},
        {"GET", "/export", "same-site", 403},
        {"GET", "/export", "cross-site", 403},
        {"GET", "/export", "anything-new", 403},
        {"POST", "/read", "", 200},
        {"POST", "/read", "same-origin", 200},
        {"POST", "/read", "same-site", 403},
        {"PUT", "/read", "same-site", 403},
        {"DELETE", "/nothing", "same-site", 403},
        {"HEAD", "/read", "same-site", 200},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(loopback ? "loopback " : "every interface ") + c.method + " " + c.path + " " + c.site);
      Raw r(s.port());
      // An empty site sends no header line at all, which is not the same as a header with an empty
      // value.
      std::string mark = *c.site ? std::string("Sec-Fetch-Site: ") + c.site + "\r\n" : "";
      ASSERT_TRUE(r.Send(std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n" + mark +
                         "Content-Length: 0\r\n\r\n"));
      std::string reply = r.Reply(5000, std::string(c.method) == "HEAD");
      EXPECT_EQ(StatusOf(reply), c.status);
      if (c.status == 403) EXPECT_EQ(BodyOf(reply), "拒绝访问：不接受跨站请求\n");
    }
    // A second mark cannot undo a first that refuses.
    Raw r(s.port());
    ASSERT_TRUE(r.Send("GET /read HTTP/1.1\r\nHost: " + Host(s.port()) +
                       "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Site: same-origin\r\n\r\n"));
    EXPECT_EQ(StatusOf(r.Reply()), 403);
  }
}

TEST(HttpServer, HostIsFreeWhenNotALoopbackChannel) {
  ServerOptions o;
  o.loopbackOnly = false;
  Running s(o, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  Raw r(s.port());
  // Both headers would be refused on a loopback channel; without loopbackOnly the server leaves
  // judging them to the routes.
  ASSERT_TRUE(r.Send("GET / HTTP/1.1\r\nHost: peer.lan:1\r\nOrigin: http://evil.com\r\n\r\n"));
  EXPECT_EQ(StatusOf(r.Reply()), 200);
  // Two of either is still refused: a per-route check reads the first.
  for (std::string twice : {"Host: peer.lan:1\r\nHost: 127.0.0.1:1\r\n",
                            "Host: peer.lan:1\r\nOrigin: http://peer.lan:1\r\nOrigin: http://evil.com\r\n"}) {
    SCOPED_TRACE(twice);
    Raw d(s.port());
    ASSERT_TRUE(d.Send("GET / HTTP/1.1\r\n" + twice + "\r\n"));
    EXPECT_EQ(StatusOf(d.Reply()), 400);
  }
}

TEST(HttpServer, IdleKeepAliveConnectionIsDropped) {
  ServerOptions o;
  o.idleTimeoutMs = 300;
  Running s(o, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  Raw r(s.port());
  ASSERT_TRUE(r.Send(Get(s.port(), "/")));
  EXPECT_EQ(BodyOf(r.Reply()), "ok");
  // The clock starts after the reply has been read, so what is timed is the idle wait. The limit
  // of 3 seconds is ten times the timeout, which leaves room for a slow machine.
  auto t0 = Clock::now();
  EXPECT_TRUE(r.ClosedWithin(5000));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
}

TEST(HttpServer, HalfSentRequestIsDroppedAfterTheReadTimeout) {
  ServerOptions o;
  o.readTimeoutMs = 300;
  Running s(o, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  // The timeout has to work at each stage: before the first byte, inside the header, and inside a
  // body of which 3 of the 10 announced bytes have come.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"half header", "GET / HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n"},
      {"half body", "POST / HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\nContent-Length: 10\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(s.port());
    ASSERT_TRUE(r.Send(c.bytes));
    auto t0 = Clock::now();
    EXPECT_TRUE(r.ClosedWithin(5000));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
  }
}

TEST(HttpServer, AtTheCapAnIdleConnectionMakesRoomAndBusyOnesDoNot) {
  ServerOptions o;
  o.maxConnections = 2;
  // Both atomics are declared before the server, so they outlive it and the handlers that hold
  // references to them.
  std::atomic<bool> release{false};
  std::atomic<int> inside{0};
  Running s(o, [&](Server& srv) {
    srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); });
    srv.Handle("/hold", [&](const Request&, Response& w) {
      ++inside;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      w.Body("held");
    });
  });
  // Two kept-alive connections sit idle: a newcomer takes the place of the
  // one that has waited longest.
  auto a = std::make_unique<Raw>(s.port());
  auto b = std::make_unique<Raw>(s.port());
  // The two are served one after the other, so a has been idle longer than b when the newcomer
  // arrives, and a is the one to go.
  for (Raw* r : {a.get(), b.get()}) {
    ASSERT_TRUE(r->Send(Get(s.port(), "/")));
    EXPECT_EQ(BodyOf(r->Reply()), "ok");
  }
  {
    Raw extra(s.port());
    ASSERT_TRUE(extra.Send(Get(s.port(), "/")));
    EXPECT_EQ(BodyOf(extra.Reply()), "ok");
  }
  EXPECT_TRUE(a->ClosedWithin(3000));
  // Given up here so that the next part starts without these two; if one still counted for a
  // moment, it would be idle and could be replaced.
  a.reset();
  b.reset();

  // Two connections busy in a handler: nobody can make room, the newcomer is
  // closed at once and the busy ones are still answered.
  Raw h1(s.port()), h2(s.port());
  ASSERT_TRUE(h1.Send(Get(s.port(), "/hold")));
  ASSERT_TRUE(h2.Send(Get(s.port(), "/hold")));
  // Waits up to 3 seconds until both handlers are running. Before that a connection might still
  // count as waiting for its request and could make room.
  for (int i = 0; i < 300 && inside < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(inside.load(), 2);
  {
    Raw extra(s.port());
    // The result is left unchecked, since the server may already have closed the connection while
    // this sends.
    extra.Send(Get(s.port(), "/"));
    EXPECT_TRUE(extra.ClosedWithin(3000));
  }
  release = true;
  EXPECT_EQ(BodyOf(h1.Reply()), "held");
  EXPECT_EQ(BodyOf(h2.Reply()), "held");
}

TEST(HttpServer, PortIsBoundExclusively) {
  Running first;
  ServerOptions o;
  o.port = first.port();
  Server second(o);
  std::string err;
  // The second server must fail while it starts listening, with a text that names both the port
  // and the system's reason, so that a user can tell what is in the way.
  EXPECT_FALSE(second.Listen(&err));
  EXPECT_NE(err.find(std::to_string(first.port())), std::string::npos) << err;
  EXPECT_NE(err.find("Only one usage of each socket address"), std::string::npos) << err;
  // The first one still answers.
  ClientResult r = Fetch("127.0.0.1", first.port(), "GET", "/", nullptr, "", 5000);
  EXPECT_TRUE(r.ok);
  // This server has no routes, so a 404 is the proof that it still answers.
  EXPECT_EQ(r.status, 404);
}

TEST(HttpServer, FailingHandlerEndsOnlyItsConnection) {
  std::atomic<int> logged{0};
  ServerOptions o;
  o.log = [&](const std::string& line) {
    // Counts only lines with the exception's text, so other log lines do not disturb the check.
    if (line.find("boom") != std::string::npos) ++logged;
  };
  Running s(o, [](Server& srv) {
    srv.Handle("/boom", [](const Request&, Response&) { throw std::runtime_error("boom"); });
    srv.Handle("/ok", [](const Request&, Response& w) { w.Body("ok"); });
  });
  Raw r(s.port());
  ASSERT_TRUE(r.Send(Get(s.port(), "/boom")));
  // A handler that throws sends nothing, not even a 500: the client just sees the connection end.
  EXPECT_EQ(r.Reply(), "");
  // Read without waiting, so the server has to log the exception before it closes the connection.
  EXPECT_EQ(logged.load(), 1);
  EXPECT_EQ(Fetch("127.0.0.1", s.port(), "GET", "/ok", nullptr, "", 5000).body, "ok");
}

TEST(HttpServer, MalformedRequestGets400) {
  Running s;
  // No valid request line, a broken percent escape and a length that is no number. The last one
  // also has a foreign Host, which alone would give 403, so the malformed length has to be noticed
  // first.
  for (std::string bad : {std::string("GARBAGE\r\n\r\n"), Get(s.port(), "/%zz"),
                          std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n")}) {
    SCOPED_TRACE(bad);
    Raw r(s.port());
    ASSERT_TRUE(r.Send(bad));
    EXPECT_EQ(StatusOf(r.Reply()), 400);
  }
}

TEST(HttpServer, StopCutsOpenConnections) {
  auto s = std::make_unique<Running>(
      ServerOptions{}, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  Raw idle(s->port());
  ASSERT_TRUE(idle.Send(Get(s->port(), "/")));
  EXPECT_EQ(BodyOf(idle.Reply()), "ok");
  auto t0 = Clock::now();
  // Stopping must not wait for the idle client to leave, or for its idle timeout to pass.
  s.reset();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
  EXPECT_TRUE(idle.ClosedWithin(3000));
}

// Shapes a hostile local client sends: each gets its 4xx (or the connection
// ends) and the server goes on answering.
TEST(HttpServer, HostileShapesAreRefusedAndTheServerLives) {
  Running s({}, [](Server& srv) { srv.Handle("/", [](const Request& r, Response& w) { w.Body("ok " + r.path); }); });
  const std::string p = std::to_string(s.port());
  const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
  // With its name and separator in front this makes a single line of more than 65536 bytes.
  const std::string big(65534, 'v');
  std::string many;
  // 80 fields of about 909 bytes make some 72,700 in all, so here the sum passes 64 KB while no
  // single field comes near it.
  for (int i = 0; i < 80; ++i) many += "X-F" + std::to_string(i) + ": " + std::string(900, 'm') + "\r\n";
  // Builds a complete request with one chunk of three bytes. trailer must be empty or whole lines
  // with their CRLF, because the blank line that ends the request is added here.
  auto chunkedWithTrailer = [&](const std::string& trailer) {
    return "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" + trailer + "\r\n";
  };
  // The huge value without a Host gets 431 and not 403, so size is judged before the Host check.
  // Trailer fields fall under the same limit as header fields. A target in absolute form is
  // checked as well: a foreign authority there is refused although the Host line is right, while
  // localhost passes next to a Host of 127.0.0.1.
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"huge value, no Host", "GET / HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n", 431},
      {"huge value", "GET / HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n", 431},
      {"huge name", "GET / HTTP/1.1\r\n" + host + big + ": v\r\n\r\n", 431},
      {"many fields over 64 KB", "GET / HTTP/1.1\r\n" + host + many + "\r\n", 431},
      {"huge target", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 431},
      {"huge trailer field", chunkedWithTrailer("X-T: " + big + "\r\n"), 431},
      {"70 KB of trailer", chunkedWithTrailer(many), 431},
      {"small trailer", chunkedWithTrailer("X-T: 1\r\n"), 200},
      {"absolute form, foreign authority", "GET http://evil.example/api/status HTTP/1.1\r\n" + host + "\r\n", 403},
      {"absolute form, foreign port", "GET http://127.0.0.1:1/ HTTP/1.1\r\n" + host + "\r\n", 403},
      {"absolute form, other scheme", "GET https://127.0.0.1:" + p + "/ HTTP/1.1\r\n" + host + "\r\n", 403},
      {"absolute form, own authority", "GET http://localhost:" + p + "/a?b HTTP/1.1\r\n" + host + "\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(s.port());
    std::thread sender([&] { r.Send(c.bytes); });  // the server may stop reading midway
    std::string reply = r.Reply();
    sender.join();
    EXPECT_EQ(StatusOf(reply), c.status);
    // After a refusal part of the request may still be unread, so there is no telling where a next
    // one would begin, and the connection has to end.
    if (c.status >= 400) EXPECT_TRUE(r.ClosedWithin(3000));
    // A new connection after every case shows that the server itself, not just the one connection,
    // came through.
    EXPECT_EQ(Fetch("127.0.0.1", s.port(), "GET", "/alive", nullptr, "", 5000).body, "ok /alive");
  }
}

// Silent connections (as a flood would hold them) neither keep a real
// request out nor stay open long.
TEST(HttpServer, SilentConnectionsLeaveRoomAndAreDroppedSoon) {
  ServerOptions o;
  o.maxConnections = 8;
  o.headerTimeoutMs = 400;
  Running s(o, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  std::vector<std::unique_ptr<Raw>> flood;
  // Three times as many silent connections as the cap allows, so a real request gets in only if
  // one of them gives way.
  for (int i = 0; i < 24; ++i) flood.push_back(std::make_unique<Raw>(s.port()));
  for (int i = 0; i < 3; ++i) {
    Raw real(s.port());
    ASSERT_TRUE(real.Send(Get(s.port(), "/")));
    EXPECT_EQ(BodyOf(real.Reply()), "ok");
    // Adds another silent connection, so the next real request finds the table crowded again.
    flood.push_back(std::make_unique<Raw>(s.port()));
  }
  // One that sent a first byte and stalls is dropped too.
  Raw stall(s.port());
  ASSERT_TRUE(stall.Send("G"));
  auto t0 = Clock::now();
  // The newest of the silent ones, so its 400 ms run out after those of the others opened before
  // it.
  EXPECT_TRUE(flood.back()->ClosedWithin(5000));
  EXPECT_TRUE(stall.ClosedWithin(5000));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
}

TEST(HttpServer, LargeBodiesArriveWhole) {
  ServerOptions o;
  // Above the 4 MiB sent below, so neither body is cut.
  o.maxBody = 8 << 20;
  Running s(o, [](Server& srv) { srv.Handle("/echo", [](const Request& r, Response& w) { w.Body(r.body); }); });
  std::string body(4 << 20, '\0');
  // The bytes change with their position, so a piece that is lost, repeated or out of place shows
  // up in the comparison; equal bytes would hide it.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 2654435761u) >> 13);
  ClientResult r = Fetch("127.0.0.1", s.port(), "POST", "/echo", &body, "application/octet-stream", 20000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body.size(), body.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies of 4 MiB on a failure.
  EXPECT_TRUE(r.body == body);

  // Chunked, in uneven pieces.
  std::string req = "POST /echo HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunks grow as 1, 10, 37, 118, 361 and so on, so their edges fall at uneven places in the
  // server's reads. The last one is cut to what is left, which makes at end exactly on the body's
  // size.
  for (size_t at = 0, n = 1; at < body.size(); at += n, n = n * 3 + 7) {
    n = std::min(n, body.size() - at);
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", n);
    req += size + body.substr(at, n) + "\r\n";
  }
  req += "0\r\n\r\n";
  Raw c(s.port());
  std::thread sender([&] { c.Send(req); });
  std::string reply = c.Reply(20000);
  sender.join();
  EXPECT_TRUE(BodyOf(reply) == body);
}

// Handlers that block take no I/O thread: many wait at once while a quick
// request is still answered.
TEST(HttpServer, BlockingHandlersDoNotHoldOthersUp) {
  constexpr int kWaiters = 24;
  std::atomic<int> inside{0};
  Running s({}, [&](Server& srv) {
    srv.Handle("/wait", [&](const Request&, Response& w) {
      ++inside;
      // Each handler stays until all 24 are inside or 10 seconds have passed. inside is not
      // counted down, so if fewer could run at once, the first ones would give up and report a
      // smaller number, which the last check would catch.
      for (int i = 0; i < 1000 && inside < kWaiters; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      w.Body(std::to_string(inside.load()));
    });
    srv.Handle("/quick", [](const Request&, Response& w) { w.Body("quick"); });
  });
  std::vector<std::thread> clients;
  // Sized before the threads start: each one writes only its own element and nothing moves the
  // vector. The elements are read only after the joins.
  std::vector<std::string> got(kWaiters);
  for (int i = 0; i < kWaiters; ++i)
    clients.emplace_back([&, i] { got[i] = Fetch("127.0.0.1", s.port(), "GET", "/wait", nullptr, "", 20000).body; });
  // Waits up to 5 seconds until at least half of the handlers are running, so that the quick
  // request meets a busy server.
  for (int i = 0; i < 500 && inside < kWaiters / 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Fetch("127.0.0.1", s.port(), "GET", "/quick", nullptr, "", 5000).body, "quick");
  for (auto& t : clients) t.join();
  for (const auto& g : got) EXPECT_EQ(g, std::to_string(kWaiters));
}

TEST(HttpServer, HandlerLearnsThatItsClientLeft) {
  std::atomic<int> sawGone{0};
  Running s({}, [&](Server& srv) {
    srv.Handle("/long", [&](const Request& r, Response& w) {
      // A limit of about 10 seconds, so a departure that goes unnoticed fails the test and does
      // not hang it.
      for (int i = 0; i < 1000; ++i) {
        if (r.ClientGone()) {
          ++sawGone;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      w.Body("finished");
    });
    srv.Handle("/check", [](const Request& r, Response& w) {
      bool gone = false;
      for (int i = 0; i < 20; ++i) {
        // Once true it stays true: a single wrong report during the 200 ms of watching is enough
        // to fail the check.
        gone = gone || r.ClientGone();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      w.Body(gone ? "gone" : "here");
    });
  });
  {
    Raw c(s.port());
    ASSERT_TRUE(c.Send(Get(s.port(), "/long")));
    // Gives the request time to reach the handler; the connection then closes at the end of the
    // block, while the handler is still polling.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Waits up to 5 seconds for the handler's next look at ClientGone, as nothing else tells this
  // thread that it noticed.
  for (int i = 0; i < 500 && !sawGone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(sawGone.load(), 1);
  // A client that stays is answered, and a request pipelined behind the
  // watched one is kept for its turn.
  Raw c(s.port());
  // The second request arrives while the first handler is watching the connection. Its bytes must
  // neither be taken for a departure nor be swallowed by the watching.
  ASSERT_TRUE(c.Send(Get(s.port(), "/check") + Get(s.port(), "/check")));
  EXPECT_EQ(BodyOf(c.Reply()), "here");
  EXPECT_EQ(BodyOf(c.Reply()), "here");
}

TEST(HttpClient, SendsBodyAndTypeAndTimesOutAsAWhole) {
  Running s({}, [](Server& srv) {
    srv.Handle("/echo", [](const Request& r, Response& w) {
      w.Header("Content-Type", "application/json; charset=utf-8");
      // Puts what the server received into the body, so one comparison covers the method, the type
      // and the content.
      w.Body(r.method + " " + r.Header("content-type") + " " + r.body);
    });
    srv.Handle("/slow", [](const Request&, Response& w) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      w.Body("late");
    });
  });
  std::string body = "{\"a\":1}";
  ClientResult r = Fetch("127.0.0.1", s.port(), "PUT", "/echo", &body, "application/json", 5000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "PUT application/json {\"a\":1}");
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");

  auto t0 = Clock::now();
  ClientResult slow = Fetch("localhost", s.port(), "GET", "/slow", nullptr, "", 300);
  EXPECT_FALSE(slow.ok);
  EXPECT_FALSE(slow.error.empty());
  // Shorter than the handler's 1500 ms, so passing shows that the client gave up by itself and did
  // not wait for the late reply.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1200));
}

TEST(HttpClient, NobodyListeningFails) {
  uint16_t port;
  {
    // A server that held the port a moment ago and is gone by the end of the block leaves a number
    // on which nobody should be listening.
    Running s;
    port = s.port();
  }
  ClientResult r = Fetch("127.0.0.1", port, "GET", "/", nullptr, "", 2000);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(Fetch("example.invalid", port, "GET", "/", nullptr, "", 2000).ok);  // never looked up
}

}  // namespace
