// How the two clients fail: against a loopback peer this test plays, which
// refuses, stalls, resets or cuts its reply off, each failure comes back
// with a reason that says which step broke and what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <thread>

#include "frame/http/http.h"
#include "frame/text.h"
#include "frame/http/tests/testutil.h"

namespace {

using namespace hx::testing;
using Clock = std::chrono::steady_clock;

// One connection's worth of a misbehaving server: it accepts once and hands
// the socket to `play`, which may read, write, stall or reset.
class Peer {
 public:
  explicit Peer(std::function<void(SOCKET)> play) {
    ls_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls_, 4);
    int len = sizeof a;
    getsockname(ls_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    th_ = std::thread([this, play = std::move(play)] {
      SOCKET c = accept(ls_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      play(c);
      closesocket(c);
    });
  }
  ~Peer() {
    closesocket(ls_);  // ends an accept still waiting
    th_.join();
  }
  uint16_t port() const { return port_; }

 private:
  SOCKET ls_;
  uint16_t port_ = 0;
  std::thread th_;
};

// Reads until the request's header has arrived (and whatever came with it).
std::string ReadHead(SOCKET c) {
  std::string in;
  char b[8192];
  while (in.find("\r\n\r\n") == std::string::npos) {
    int n = recv(c, b, sizeof b, 0);
    if (n <= 0) break;
    in.append(b, size_t(n));
  }
  return in;
}

void SendAll(SOCKET c, const std::string& s) { send(c, s.data(), int(s.size()), 0); }

// Ends the connection with a reset instead of a close.
void Reset(SOCKET c) {
  linger l{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

// A port nobody listens on: a server's, just closed.
uint16_t ClosedPort() {
  Running s;
  return s.port();
}

const std::string kHalfReply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'a');

struct Case {
  const char* what;
  std::function<void(SOCKET)> play;  // nullptr: nobody listens
  // The whole error text of each client; the streaming one tells how far a
  // cut body came.
  std::string oneShot, streamed;
};

// A socket error's reason: the system's own words where its message table
// has them (Wine's has some, a user's Windows all, in its language), else
// the client's.
std::string Said(DWORD code, const char* words) {
  wchar_t buf[512];
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, 512, nullptr);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' ')) --n;
  return n ? hx::Narrow(std::wstring_view(buf, n)) : words;
}

const std::string kRefused = Said(WSAECONNREFUSED, "connection refused");
const std::string kReset = Said(WSAECONNRESET, "connection reset");

const Case kCases[] = {
    {"refused", nullptr, kRefused, kRefused},
    {"stalls before any reply",
     [](SOCKET c) {
       ReadHead(c);
       std::this_thread::sleep_for(std::chrono::milliseconds(1500));
     },
     "reading the reply: timed out", "reading the reply: timed out"},
    {"closes before any reply", [](SOCKET c) { ReadHead(c); }, "reading the reply: connection closed",
     "reading the reply: connection closed"},
    {"resets mid-body",
     [](SOCKET c) {
       ReadHead(c);
       SendAll(c, kHalfReply);
       std::this_thread::sleep_for(std::chrono::milliseconds(200));
       Reset(c);
     },
     "reading the reply body: " + kReset, "reply cut off after 100 of 1000 bytes: " + kReset},
    {"cuts the reply short",
     [](SOCKET c) {
       ReadHead(c);
       SendAll(c, kHalfReply);
     },
     "reading the reply body: connection closed before the reply's end",
     "reply cut off after 100 of 1000 bytes: connection closed"},
};

TEST(HttpClientFailures, OneShotFetchSaysWhichStepFailedAndWhy) {
  for (const Case& c : kCases) {
    std::unique_ptr<Peer> peer;
    uint16_t port = c.play ? (peer = std::make_unique<Peer>(c.play))->port() : ClosedPort();
    auto t0 = Clock::now();
    ClientResult r = Fetch("127.0.0.1", port, "GET", "/", nullptr, "", 500);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.oneShot) << c.what;
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1400)) << c.what;
  }
}

TEST(HttpClientFailures, StreamingFetchSaysWhichStepFailedAndWhy) {
  for (const Case& c : kCases) {
    std::unique_ptr<Peer> peer;
    StreamRequest q;
    q.host = "127.0.0.1";
    q.port = c.play ? (peer = std::make_unique<Peer>(c.play))->port() : ClosedPort();
    q.method = "GET";
    q.idleTimeoutMs = 500;
    ClientResult r = FetchStream(q);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.streamed) << c.what;
  }
}

// A chunked reply cut between chunks, and a request body the peer resets
// while it arrives.
TEST(HttpClientFailures, StreamingFetchReportsCutChunksAndAResetUpload) {
  Peer chunks([](SOCKET c) {
    ReadHead(c);
    SendAll(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
  });
  StreamRequest q;
  q.host = "127.0.0.1";
  q.port = chunks.port();
  q.method = "GET";
  q.idleTimeoutMs = 2000;
  ClientResult r = FetchStream(q);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "reply cut off after 5 bytes: connection closed");

  Peer refuser([](SOCKET c) {
    ReadHead(c);
    Reset(c);
  });
  StreamRequest up;
  up.host = "127.0.0.1";
  up.port = refuser.port();
  up.bodyLength = int64_t(256) << 20;
  int64_t left = up.bodyLength;
  std::string piece(1 << 16, 'x');
  up.source = [&](char* b, size_t n, std::string*) {
    size_t k = size_t(std::min<int64_t>(left, int64_t(std::min(n, piece.size()))));
    std::memcpy(b, piece.data(), k);
    left -= int64_t(k);
    return ptrdiff_t(k);
  };
  up.idleTimeoutMs = 5000;
  r = FetchStream(up);
  EXPECT_FALSE(r.ok);
  // The write meets the reset (or, on some stacks, the abort it causes).
  EXPECT_TRUE(r.error == "sending the request body: " + kReset ||
              r.error == "sending the request body: " + Said(WSAECONNABORTED, "connection aborted"))
      << r.error;
}

}  // namespace
