// Streaming routes, streamed replies, every-interface listening and the
// streaming client, over real loopback sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame/http/http.h"
#include "frame/http/multipart.h"
#include "frame/http/tests/testutil.h"

namespace {

using namespace hx::http;
using namespace hx::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads the whole body in small pieces; answers "<bytes> <checksum>" or the
// read's failure with 400.
void Count(const Request& r, Response& w) {
  // The buffer is far smaller than the larger test bodies, so a handler call needs many reads;
  // total and sum carry across them, which makes the answer independent of where the pieces were
  // split.
  char b[1000];
  uint64_t total = 0, sum = 0;
  for (;;) {
    std::string err;
    ptrdiff_t n = r.ReadBody(b, sizeof b, &err);
    // A negative count ends the handler with the body partly unread, so the reply carries the
    // read's own error text and the connection cannot be used again.
    if (n < 0) return WriteText(w, 400, "fail: " + err);
    if (n == 0) break;
    // The sum depends on byte order: "ab" gives 97 * 31 + 98 = 3105. The unsigned cast keeps bytes
    // above 127 from being sign-extended, so the result agrees with Sum; overflow wraps the same
    // way on both sides.
    for (ptrdiff_t i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(b[i]);
    total += uint64_t(n);
  }
  w.Body(std::to_string(total) + " " + std::to_string(sum));
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 13 term moves the letters on by one every 13 bytes: index 12 gives 'g', index 13 gives
  // 'o' where i * 7 alone would give 'n'. Pieces that are lost or swapped are therefore likely to
  // change the checksum.
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 13) % 26);
  return s;
}

// Must stay in step with Count, both in the arithmetic and in the "<bytes> <checksum>" layout,
// since the tests compare the two strings: Sum("ab") is "2 3105".
std::string Sum(const std::string& s) {
  uint64_t sum = 0;
  for (unsigned char c : s) sum = sum * 31 + c;
  return std::to_string(s.size()) + " " + std::to_string(sum);
}

// Frames body as HTTP/1.1 chunks. 1500 bytes with a piece of 400 become three chunks of size "190"
// and one of "12c" (300), then the zero chunk. An empty body gives the zero chunk alone; piece
// must be above 0 or the loop would not advance.
std::string Chunked(const std::string& body, size_t piece) {
  std::string out;
  char h[32];
  for (size_t i = 0; i < body.size(); i += piece) {
    size_t n = std::min(piece, body.size() - i);
    std::snprintf(h, sizeof h, "%zx\r\n", n);
    out += h + body.substr(i, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

RouteOptions Streaming(int64_t cap = -1, int idleMs = 60000) {
  RouteOptions o;
  o.stream = true;
  o.maxBody = cap;
  o.idleTimeoutMs = idleMs;
  return o;
}

TEST(HttpStream, BodyIsPulledInPiecesInBothFramings) {
  Running s({}, [](Server& srv) { srv.Handle("/up", Count, Streaming()); });
  const std::string body = Pattern(300000);
  struct Case {
    const char* name;
    std::string head, wire;
    // How much goes out per send, chosen so as not to follow the framing. A piece of 4093 is 4100
    // bytes on the wire ("ffd" and its line end, the data, a line end), so sends of 999 cut size
    // lines and data at shifting places; 1 << 20 sends the whole body at once.
    size_t sendPiece;
  } cases[] = {
      {"length", "Content-Length: " + std::to_string(body.size()) + "\r\n", body, 70000},
      {"chunked", "Transfer-Encoding: chunked\r\n", Chunked(body, 4093), 999},
      {"continue", "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n", body, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(s.port());
    ASSERT_TRUE(r.Send("POST /up HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n" + c.head + "\r\n"));
    // The interim reply has to be taken off the connection before the final one: it has no
    // Content-Length and ends at its blank line, so a later Reply would return it in place of the
    // 200.
    if (std::string(c.name) == "continue") EXPECT_EQ(r.Reply(5000, true), "HTTP/1.1 100 Continue\r\n\r\n");
    for (size_t i = 0; i < c.wire.size(); i += c.sendPiece) ASSERT_TRUE(r.Send(c.wire.substr(i, c.sendPiece)));
    std::string rep = r.Reply();
    EXPECT_EQ(StatusOf(rep), 200) << rep;
    EXPECT_EQ(BodyOf(rep), Sum(body));
    // A body read to its end leaves the connection ready for the next request.
    ASSERT_TRUE(r.Send("POST /up HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_EQ(BodyOf(r.Reply()), Sum("abc"));
  }
}

TEST(HttpStream, BodyReadFailsOverTheCapWhenMalformedAndWhenStalled) {
  Running s({}, [](Server& srv) {
    srv.Handle("/capped", Count, Streaming(1000));
    srv.Handle("/idle", Count, Streaming(-1, 300));
  });
  struct Case {
    const char* name;
    // want has three forms: a full body to match, "" for a malformed body where only the start of
    // the message is checked, and "closed" for a connection that ends with no reply. The capped
    // cases exceed 1000 bytes by one byte, or in the third chunk of 400.
    std::string target, head, wire, want;
  } cases[] = {
      {"length over cap", "/capped", "Content-Length: 1001\r\n", std::string(1001, 'x'), "fail: 请求体过大\n"},
      {"chunked over cap", "/capped", "Transfer-Encoding: chunked\r\n", Chunked(std::string(1500, 'x'), 400),
       "fail: 请求体过大\n"},
      {"bad chunk", "/capped", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n", ""},
      {"stalled", "/idle", "Content-Length: 100\r\n", std::string(10, 'x'), "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(s.port());
    auto t0 = Clock::now();
    ASSERT_TRUE(
        r.Send("POST " + c.target + " HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n" + c.head + "\r\n" + c.wire));
    std::string rep = r.Reply();
    if (c.want == "closed") {
      // A client that stops sending is cut off without an answer.
      EXPECT_EQ(rep, "");
      // Reply also returns "" when its own wait runs out, so the elapsed time is what shows that
      // the server's 300 ms idle limit ended the connection.
      EXPECT_LT(Clock::now() - t0, milliseconds(2500));  // Reply waits 5 s
      continue;
    }
    EXPECT_EQ(StatusOf(rep), 400) << rep;
    if (!c.want.empty()) EXPECT_EQ(BodyOf(rep), c.want);
    else EXPECT_EQ(BodyOf(rep).rfind("fail: 请求体格式错误", 0), 0u) << rep;
    // The unread rest of the body ends the connection.
    EXPECT_NE(Raw::Lower(rep).find("connection: close"), std::string::npos);
    EXPECT_TRUE(r.ClosedWithin(3000));
  }
}

TEST(HttpStream, RepliesStreamWithLengthOrChunkedAndStayAlive) {
  Running s({}, [](Server& srv) {
    srv.Handle("/len", [](const Request&, Response& w) {
      w.Header("Content-Type", "application/octet-stream");
      // The length given here becomes the Content-Length header, and the writes that follow have
      // to add up to it.
      ASSERT_TRUE(w.StartStream(10));
      EXPECT_TRUE(w.Write("01234"));
      EXPECT_TRUE(w.Write("56789"));
    });
    srv.Handle("/chunks", [](const Request&, Response& w) {
      // Set before StartStream, which sends the status line along with the headers.
      w.Status(201);
      ASSERT_TRUE(w.StartStream());
      EXPECT_TRUE(w.Write("ab"));
      // An empty write must put nothing on the wire: in chunked framing a chunk of size zero ends
      // the body, and "cde" would be lost.
      EXPECT_TRUE(w.Write(""));
      EXPECT_TRUE(w.Write("cde"));
    });
    srv.Handle("/short", [](const Request&, Response& w) {
      ASSERT_TRUE(w.StartStream(10));
      EXPECT_TRUE(w.Write("0123"));
    });
    srv.Handle("/abort", [](const Request&, Response& w) {
      ASSERT_TRUE(w.StartStream());
      EXPECT_TRUE(w.Write("part"));
      // Ends the reply without the zero chunk, so the client sees "4\r\npart\r\n" and then the
      // close.
      w.Abort();
    });
  });
  Raw r(s.port());
  ASSERT_TRUE(r.Send(Get(s.port(), "/len")));
  std::string rep = r.Reply();
  EXPECT_NE(rep.find("Content-Length: 10\r\n"), std::string::npos) << rep;
  EXPECT_EQ(BodyOf(rep), "0123456789");
  ASSERT_TRUE(r.Send("HEAD /len HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\n\r\n"));
  // A HEAD reply announces 10 bytes but carries none, so Reply must stop at the head or it would
  // wait for them. Body bytes sent by mistake would stay buffered and spoil the status line
  // checked next.
  rep = r.Reply(5000, true);
  EXPECT_NE(rep.find("Content-Length: 10\r\n"), std::string::npos) << rep;
  // Reply knows only Content-Length and would return a chunked reply's head alone. Asking for the
  // close lets Rest collect the raw chunks up to the end of the connection.
  ASSERT_TRUE(r.Send(Get(s.port(), "/chunks", "Connection: close\r\n")));
  rep = r.Rest();
  EXPECT_EQ(rep.substr(0, 13), "HTTP/1.1 201 ");
  EXPECT_NE(rep.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << rep;
  EXPECT_EQ(BodyOf(rep), "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n");

  // Through the client, which decodes the chunks.
  ClientResult c = Fetch("127.0.0.1", s.port(), "GET", "/chunks", nullptr, "", 5000);
  EXPECT_EQ(c.body, "abcde");

  // An HTTP/1.0 client without a length gets the body up to the close.
  Raw old(s.port());
  // HTTP/1.0 has no chunked coding, so the same handler's output must arrive as bare bytes, with
  // the close marking the end.
  ASSERT_TRUE(old.Send("GET /chunks HTTP/1.0\r\nHost: " + Host(s.port()) + "\r\n\r\n"));
  rep = old.Rest();
  EXPECT_EQ(BodyOf(rep), "abcde") << rep;

  // A body short of its length, or given up, ends the connection: the client
  // can tell the reply is cut.
  for (auto [t, sent] : {std::pair{"/short", "0123"}, std::pair{"/abort", "4\r\npart\r\n"}}) {
    Raw cut(s.port());
    ASSERT_TRUE(cut.Send(Get(s.port(), t)));
    EXPECT_EQ(BodyOf(cut.Rest(3000)), sent) << t;
    // The same cut replies through the real client: both the missing 6 of 10 bytes and the missing
    // zero chunk must count as failure, not as a short success.
    EXPECT_FALSE(Fetch("127.0.0.1", s.port(), "GET", t, nullptr, "", 3000).ok) << t;
  }
}

TEST(HttpStream, WriteFailsOnceTheClientHasGone) {
  // Declared before the server, and so destroyed after it, because the handler writes to it
  // through a reference.
  std::atomic<int> result{-1};
  Running s({}, [&](Server& srv) {
    srv.Handle(
        "/forever",
        [&](const Request&, Response& w) {
          (void)w.StartStream();  // a failed start shows in the first write below
          std::string piece(64 << 10, 'x');
          auto t0 = Clock::now();
          // Writes can still succeed for a while after the client has gone, as the system buffers
          // them, so the handler repeats until one fails. After 20 seconds it gives up and leaves
          // result at -1, which fails the test.
          while (w.Write(piece))
            if (Clock::now() - t0 > std::chrono::seconds(20)) return;
          result = 1;
        },
        Streaming(-1, 2000));
  });
  {
    Raw r(s.port());
    ASSERT_TRUE(r.Send(Get(s.port(), "/forever")));
    // Waiting for the reply's head proves the handler is streaming before the end of this block
    // closes the socket.
    EXPECT_FALSE(r.Reply(5000, true).empty());
  }
  auto t0 = Clock::now();
  while (result != 1 && Clock::now() - t0 < std::chrono::seconds(10)) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(result, 1);
}

TEST(HttpStream, ReadFailsWhenTheClientLeavesMidBody) {
  std::mutex mu;
  std::string failure;
  Running s({}, [&](Server& srv) {
    srv.Handle(
        "/up",
        [&](const Request& r, Response& w) {
          char b[100];
          std::string err;
          // Ends on 0 as well as on a failure; the two differ in err, which the test expects to be
          // filled because only 3 of the 1000 announced bytes are sent.
          while (r.ReadBody(b, sizeof b, &err) > 0) {}
          std::lock_guard lk(mu);
          failure = err;
          w.Body("x");
        },
        Streaming());
  });
  {
    Raw r(s.port());
    ASSERT_TRUE(r.Send("POST /up HTTP/1.1\r\nHost: " + Host(s.port()) + "\r\nContent-Length: 1000\r\n\r\nabc"));
  }
  auto t0 = Clock::now();
  for (;;) {
    {
      // The lock covers the check alone and is released before the sleep, so the handler can get
      // in to store its result.
      std::lock_guard lk(mu);
      if (!failure.empty() || Clock::now() - t0 > std::chrono::seconds(5)) break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  std::lock_guard lk(mu);
  EXPECT_FALSE(failure.empty());
}

TEST(HttpStream, StopEndsAHandlerWaitingForBody) {
  std::atomic<bool> failed{false};
  // Held by pointer so that the test can destroy the server while the handler is still inside
  // ReadBody.
  auto srv = std::make_unique<Running>(ServerOptions{}, [&](Server& sv) {
    sv.Handle(
        "/wait",
        [&](const Request& r, Response& w) {
          char b[10];
          failed = r.ReadBody(b, sizeof b) < 0;
          w.Body("x");
        },
        Streaming(-1, 0));
  });
  Raw r(srv->port());
  ASSERT_TRUE(r.Send("POST /wait HTTP/1.1\r\nHost: " + Host(srv->port()) + "\r\nContent-Length: 5\r\n\r\n"));
  // Gives the handler time to reach its read, so that the stop meets a waiting read. The route's
  // idle limit is 0, which leaves the stop, not a timeout, to end it.
  std::this_thread::sleep_for(milliseconds(200));
  auto t0 = Clock::now();
  // Runs ~Running, which calls Stop and then joins the serving thread; a read that ignored the
  // stop would hold this up past the 3 seconds allowed below.
  srv.reset();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(failed);
}

TEST(HttpServer, EveryInterfaceTakesIPv4AndIPv6AndTellsLoopbackApart) {
  ServerOptions o;
  o.host = "";
  o.loopbackOnly = false;
  Running s(o, [](Server& srv) {
    srv.Handle("/who",
               [](const Request& r, Response& w) { w.Body(r.remoteAddr + (r.FromLoopback() ? " local" : " far")); });
  });
  for (bool v6 : {false, true}) {
    Raw r(s.port(), v6);
    ASSERT_TRUE(r.connected()) << v6;
    ASSERT_TRUE(r.Send(Get(s.port(), "/who")));
    std::string b = BodyOf(r.Reply());
    EXPECT_EQ(b.rfind(v6 ? "[::1]:" : "127.0.0.1:", 0), 0u) << b;
    EXPECT_EQ(b.substr(b.size() - 6), " local");
  }
  // FromLoopback decides from the address text: the whole 127.x.x.x range counts, for IPv6 ::1 but
  // not its neighbour ::2, and an empty address is not local.
  struct Case {
    const char* addr;
    bool loopback;
  } cases[] = {{"127.0.0.1:5", true}, {"127.200.1.9:80", true}, {"[::1]:5", true},      {"10.0.0.1:5", false},
               {"[::2]:5", false},    {"[fe80::1]:9", false},   {"128.0.0.1:1", false}, {"", false}};
  for (const auto& c : cases) {
    Request r;
    r.remoteAddr = c.addr;
    EXPECT_EQ(r.FromLoopback(), c.loopback) << c.addr;
  }
}

TEST(HttpServer, ZeroTimeOutsAreNone) {
  ServerOptions o;
  o.readTimeoutMs = o.headerTimeoutMs = o.idleTimeoutMs = 0;
  Running s(o, [](Server& srv) { srv.Handle("/", [](const Request&, Response& w) { w.Body("ok"); }); });
  Raw r(s.port());
  // The pause falls inside the header and the later one between two requests, so a 0 taken as
  // "expire at once" for either wait would break the exchange.
  ASSERT_TRUE(r.Send("GET / HTTP/1.1\r\n"));
  std::this_thread::sleep_for(milliseconds(400));
  ASSERT_TRUE(r.Send("Host: " + Host(s.port()) + "\r\n\r\n"));
  EXPECT_EQ(BodyOf(r.Reply()), "ok");
  std::this_thread::sleep_for(milliseconds(400));
  ASSERT_TRUE(r.Send(Get(s.port(), "/")));
  EXPECT_EQ(BodyOf(r.Reply()), "ok");
}

// On a server for other machines the program checks Host and Origin on the
// routes it keeps for local callers.
TEST(HttpServer, ForeignHostCheckRunsPerRoute) {
  ServerOptions o;
  o.loopbackOnly = false;
  Running s(o, [](Server& srv) {
    srv.Handle("/local", [](const Request& r, Response& w) {
      // True means the refusal has already been written to w, so the handler must return without
      // adding a body.
      if (RefuseForeign(r, w)) return;
      w.Body("ok");
    });
    srv.Handle("/open", [](const Request&, Response& w) { w.Body("ok"); });
  });
  struct Case {
    const char* target;
    std::string extra;
    int status;
    const char* body;
  } cases[] = {
      {"/local", "", 200, "ok"},
      {"/local", "Origin: http://evil.example\r\n", 403, "拒绝访问：不接受跨站请求\n"},
      {"/open", "Origin: http://evil.example\r\n", 200, "ok"},
  };
  for (const auto& c : cases) {
    Raw r(s.port());
    ASSERT_TRUE(r.Send(Get(s.port(), c.target, c.extra)));
    std::string rep = r.Reply();
    EXPECT_EQ(StatusOf(rep), c.status) << c.target << c.extra;
    EXPECT_EQ(BodyOf(rep), c.body);
  }
  Raw r(s.port());
  // No Origin here: the foreign Host alone is enough to be refused, with its own message.
  ASSERT_TRUE(r.Send("GET /local HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
  EXPECT_EQ(BodyOf(r.Reply()), "拒绝访问：Host 不是本机回环地址\n");
}

// A pipe another thread writes into, as a push body is produced.
class Pipe {
 public:
  // An empty string is the end mark, so data pieces must not be empty: a reader would take one for
  // the end of the body.
  void Put(std::string s) {
    std::lock_guard lk(mu_);
    q_.push_back(std::move(s));
    cv_.notify_all();
  }
  void Close() { Put({}); }
  ptrdiff_t Pull(char* b, size_t n, std::string*) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !q_.empty(); });
    std::string& f = q_.front();
    // The end mark stays in the queue, so further pulls also return 0 and do not wait forever.
    if (f.empty()) return 0;
    size_t k = std::min(n, f.size());
    std::memcpy(b, f.data(), k);
    f.erase(0, k);
    // A used-up piece has to go at once; left in front as an empty string it would look like the
    // end mark. A 100000-byte piece read 4096 bytes at a time stays until its last bytes are
    // taken.
    if (f.empty()) q_.pop_front();
    return ptrdiff_t(k);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> q_;
};

// A multipart push produced into a pipe by another thread, read part by
// part on the server as it arrives.
TEST(HttpClient, StreamsABodyFromAPipeAndTheReplyToASink) {
  Running s({}, [](Server& srv) {
    srv.Handle(
        "/up",
        [](const Request& r, Response& w) {
          std::string err, out = r.Header("transfer-encoding") + "|" + r.Header("x-from");
          // The reader draws on the request through the callback, so parts are parsed as the body
          // arrives and the whole push is never held by this handler.
          hx::multipart::Reader mr(hx::multipart::BoundaryOf(r.Header("content-type"), &err),
                                   [&r](char* b, size_t n, std::string* e) { return r.ReadBody(b, n, e); });
          hx::multipart::Part p;
          while (mr.Next(&p, &err)) {
            std::string data;
            char b[4096];
            ptrdiff_t n;
            while ((n = mr.Read(b, sizeof b, &err)) > 0) data.append(b, size_t(n));
            out += "|" + p.name + ":" + p.fileName + ":" + Sum(data);
          }
          // err is appended even on success, so the expected text ends in a bare "|" and a parse
          // failure would show in the comparison.
          w.Body(out + "|" + err);
        },
        Streaming());
    srv.Handle("/down", [](const Request&, Response& w) {
      // The client may stop reading part way: the handler just ends.
      if (!w.StartStream()) return;
      for (int i = 0; i < 100; ++i)
        if (!w.Write(std::string(10000, char('a' + i % 26)))) return;
    });
  });
  const std::string body = Pattern(1 << 20);
  hx::multipart::Writer mw(std::string(60, 'b'));
  Pipe pipe;
  std::thread producer([&] {
    pipe.Put(mw.FieldPart("peerID") + "p1");
    pipe.Put(mw.FilePart("file", "名字.bin"));
    // 1 << 20 bytes make ten pieces of 100000 and one of 48576, with no relation to the sizes the
    // client pulls or the server reads.
    for (size_t i = 0; i < body.size(); i += 100000) pipe.Put(body.substr(i, 100000));
    pipe.Put(mw.Close());
    pipe.Close();
  });
  StreamRequest q;
  q.host = "127.0.0.1";
  q.port = s.port();
  q.target = "/up";
  q.headers["X-From"] = "机器甲";
  q.headers["Content-Type"] = mw.ContentType();
  // No bodyLength is set, so the body goes out chunked, as the handler's echo of the header
  // confirms, and ends when Pull returns 0.
  q.source = [&](char* b, size_t n, std::string* e) { return pipe.Pull(b, n, e); };
  ClientResult r = FetchStream(q);
  // Joined before the first ASSERT, which returns on failure: destroying a thread that is still
  // joinable ends the whole program.
  producer.join();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "chunked|机器甲|peerID::" + Sum("p1") + "|file:名字.bin:" + Sum(body) + "|");

  size_t got = 0;
  int status = 0;
  StreamRequest d;
  d.host = "localhost";
  d.port = s.port();
  d.method = "GET";
  d.target = "/down";
  // The comma expression stores the status and then returns true to go on with the reply; the sink
  // below does the same with its byte count.
  d.onReply = [&](int st, const std::map<std::string, std::string>&) { return status = st, true; };
  d.sink = [&](std::string_view p) { return got += p.size(), true; };
  r = FetchStream(d);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, 1000000u);
  // With a sink set, the bytes go there and are not also collected in body.
  EXPECT_TRUE(r.body.empty());
}

TEST(HttpClient, StreamingFormRefusesFarHostsStallsAndReportsEarlyRefusals) {
  Running s({}, [](Server& srv) {
    srv.Handle(
        "/refuse", [](const Request&, Response& w) { WriteText(w, 400, "no"); }, Streaming());
    srv.Handle("/stall", [](const Request&, Response& w) {
      std::this_thread::sleep_for(milliseconds(2500));
      w.Body("late");
    });
  });
  StreamRequest remote;
  remote.host = "10.255.255.1";
  remote.port = 9;
  ClientResult r = FetchStream(remote);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("loopback"), std::string::npos) << r.error;

  // The server refuses without reading: the client still sees the answer.
  StreamRequest q;
  q.host = "127.0.0.1";
  q.port = s.port();
  q.target = "/refuse";
  // 64 MiB, announced in full although the handler answers without reading any of it, so the
  // refusal comes while the client still has most of the body to send.
  q.bodyLength = 64 << 20;
  int64_t left = q.bodyLength;
  std::string piece(1 << 16, 'x');
  q.source = [&](char* b, size_t n, std::string*) {
    // The smallest of what is left, the caller's buffer and the prepared piece; once left reaches
    // 0 this returns 0, the end of the body.
    size_t k = size_t(std::min<int64_t>(left, int64_t(std::min(n, piece.size()))));
    std::memcpy(b, piece.data(), k);
    left -= int64_t(k);
    return ptrdiff_t(k);
  };
  r = FetchStream(q);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "no\n");

  StreamRequest st;
  st.host = "127.0.0.1";
  st.port = s.port();
  st.method = "GET";
  st.target = "/stall";
  st.idleTimeoutMs = 300;
  auto t0 = Clock::now();
  r = FetchStream(st);
  EXPECT_FALSE(r.ok);
  // Below the handler's 2500 ms sleep, so passing shows that the client's 300 ms idle limit ended
  // the call and not the late answer.
  EXPECT_LT(Clock::now() - t0, milliseconds(1800));
}

}  // namespace
