/*
 * Tests the client that asks the salary clock for its state and switches its status. Requests go
 * through an injected Fetcher and, in most timed tests, time comes from an injected function, so
 * caching can be checked to the millisecond without sleeping. snapshot() may fetch on the calling
 * thread, cached() returns at once and leaves fetching to a worker, and setClock() returns an
 * empty string on success or the text to show. The threaded tests hold a fetch open with a
 * condition variable and release it at a chosen moment. The last test repeats the main cases over
 * real loopback connections.
 */
#include "cmd/hx-box/salary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace hx::box {
namespace {

using hx::http::ClientResult;
using Ms = std::chrono::milliseconds;

// Wraps a function that cares only about the answer; the request's method, target, body and
// time-out are ignored.
SalaryClock::Fetcher replying(std::function<ClientResult()> f) {
  return [f](const std::string&, const std::string&, const std::string*, int) { return f(); };
}

TEST(SalaryClock, DecodesAndCachesBriefly) {
  int calls = 0;
  auto t = std::chrono::steady_clock::time_point{};
  ClientResult reply{true,
                     200,
                     R"({"ok":true,"today":{"status":"slack","earned":1.5}})"
                     "\n",
                     "",
                     {}};
  SalaryClock c(
      [&](const std::string& m, const std::string& target, const std::string* body, int timeoutMs) {
        EXPECT_EQ(m + " " + target, "GET /api/salary");
        EXPECT_EQ(body, nullptr);
        EXPECT_EQ(timeoutMs, 400);
        ++calls;
        return reply;
      },
      [&] { return t; });
  SalaryToday s = c.snapshot();
  EXPECT_TRUE(s.Running);
  EXPECT_EQ(s.Status, "slack");
  EXPECT_EQ(s.Earned, 1.5);
  t += Ms(100);
  // The fetcher captures reply by reference, so any request from now on fails. Snapshots that
  // still say running must have come from the cache.
  reply.ok = false;
  EXPECT_TRUE(c.snapshot().Running);
  t += Ms(299);
  EXPECT_TRUE(c.snapshot().Running);
  EXPECT_EQ(calls, 1);
  // Now 400 ms after the first fetch, the point where the cached answer expires. The failed fetch
  // starts a new period, so 399 ms later there is still no third request.
  t += Ms(1);
  s = c.snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Status, "off");
  EXPECT_EQ(calls, 2);
  t += Ms(399);
  EXPECT_FALSE(c.snapshot().Running) << "a failure is cached just as long";
  EXPECT_EQ(calls, 2);
}

TEST(SalaryClock, ReadersDoNotQueueBehindARefresh) {
  auto t = std::chrono::steady_clock::time_point{};
  std::mutex mu;
  std::condition_variable cv;
  bool inFetch = false, release = false;
  int calls = 0;
  SalaryClock c(replying([&] {
                  std::unique_lock lk(mu);
                  // The first call only fills the cache. The second blocks in the wait, which
                  // gives up the mutex, so the test thread can take it to watch and release the
                  // fetch.
                  if (++calls == 2) {  // the refresh: the clock is slow to answer
                    inFetch = true;
                    cv.notify_all();
                    cv.wait(lk, [&] { return release; });
                    return ClientResult{true, 200, R"({"ok":true,"today":{"status":"work"}})", "", {}};
                  }
                  return ClientResult{true, 200, R"({"ok":true,"today":{"status":"slack"}})", "", {}};
                }),
                [&] { return t; });
  EXPECT_EQ(c.snapshot().Status, "slack");
  // Expires the cached answer. It is changed before any thread starts, because t has no lock and
  // the other threads only read it.
  t += std::chrono::seconds(1);
  std::thread refresher([&] { EXPECT_EQ(c.snapshot().Status, "work"); });
  {
    std::unique_lock lk(mu);
    // Without this wait the reader below could arrive first and become the refresher itself.
    cv.wait(lk, [&] { return inFetch; });
  }
  auto reader = std::async(std::launch::async, [&] { return c.snapshot().Status; });
  // The wait is bounded so that a reader that does get stuck fails the check. The fetch is
  // released either way, which lets both threads finish.
  const bool answered = reader.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(answered) << "a reader waited for the refresh";
  EXPECT_EQ(reader.get(), "slack") << "the previous answer";
  refresher.join();
  // The time hasn't moved, so this reads what the refresher stored, without a third request.
  EXPECT_EQ(c.snapshot().Status, "work");
  EXPECT_EQ(calls, 2);
}

TEST(SalaryClock, TheWindowSideNeverWaitsAndAWorkerRefreshes) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Atomic because the fetch runs on a worker while the test thread reads the count.
  std::atomic<int> calls = 0;
  SalaryClock c(replying([&] {
    ++calls;
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return release; });
    return ClientResult{true, 200, R"({"ok":true,"today":{"status":"work","mode":"work"}})", "", {}};
  }));
  auto t0 = std::chrono::steady_clock::now();
  // The first read sets off the request, which hangs until release. The other reads must neither
  // wait for it nor start another.
  for (int i = 0; i < 50; i++) EXPECT_FALSE(c.cached().Running) << "the off snapshot before the first answer";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, Ms(300)) << "the clock hangs; asking it must not";
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  // The worker finishes at some unknown moment, so the result is polled for, with a limit of five
  // seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!c.cached().Running && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(Ms(10));
  EXPECT_EQ(c.cached().Status, "work");
  EXPECT_EQ(calls.load(), 1) << "one request however often the cache was read";
}

TEST(SalaryClock, OnlyADecodedReplyCountsAsRunning) {
  // The value of ok doesn't matter and it may be absent, but a wrong type in ok, today or earned
  // rejects the whole reply. The last case is well-formed JSON with a string of 1 MiB, so it is
  // refused for its size.
  struct Case {
    int status;
    std::string body;
    bool running;
  } cases[] = {
      {200, R"({"ok":true,"today":{}})", true},
      {200, R"({"ok":false,"today":{"status":"work"}})", true},
      {200, R"({"today":{"status":"work"},"config":{"x":1}})", true},
      {500, R"({"ok":true,"today":{}})", false},
      {200, "not json", false},
      {200, "[1]", false},
      {200, R"({"ok":true,"today":"x"})", false},
      {200, R"({"ok":"yes","today":{}})", false},
      {200, R"({"ok":true,"today":{"earned":"12"}})", false},
      {200, R"({"ok":true,"today":{"status":")" + std::string(1 << 20, 'x') + R"("}})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeSalaryReply({true, c.status, c.body, "", {}}).Running, c.running) << c.body.substr(0, 60);
  EXPECT_EQ(decodeSalaryReply({false, 0, "", "refused", {}}).Status, "off");
}

TEST(SalaryClock, StatusButtonsFollowTheMode) {
  SalaryToday s;
  // No answer from the clock means no buttons, whatever the mode.
  EXPECT_TRUE(salarySortedStatuses(s).empty());
  s.Running = true;
  s.Mode = "work";
  EXPECT_EQ(salarySortedStatuses(s), (std::vector<std::string>{"work", "slack", "rest"}));
  s.Mode = "study";
  EXPECT_EQ(salarySortedStatuses(s), (std::vector<std::string>{"study", "studyrest"}));
}

TEST(SalaryClock, SwitchRefusalsAndOutcomes) {
  int calls = 0;
  ClientResult reply;
  std::string sent;
  SalaryClock c([&](const std::string& m, const std::string& target, const std::string* body, int timeoutMs) {
    ++calls;
    EXPECT_EQ(m + " " + target, "POST /api/salary/clock");
    EXPECT_EQ(timeoutMs, 400);
    sent = body ? *body : "";
    return reply;
  });
  EXPECT_EQ(c.setClock("lunch"), "午休为自动状态，无需手动切换");
  EXPECT_EQ(c.setClock("nap"), "未知状态 \"nap\"");
  EXPECT_EQ(c.setClock(""), "未知状态 \"\"");
  EXPECT_EQ(calls, 0) << "refused without a request";

  // Any 2xx counts as success. Otherwise the reply's text is the message, with the line end
  // trimmed and a length limit of 4096. A blank body falls back to the HTTP status, and no
  // connection at all reads as the clock not running.
  struct Case {
    ClientResult r;
    std::string want;
  } cases[] = {
      {{true, 200, "{}", "", {}}, ""},
      {{true, 204, "", "", {}}, ""},
      {{true, 400, "午休为自动状态，无需手动切换\n", "", {}}, "午休为自动状态，无需手动切换"},
      {{true, 503, "", "", {}}, "切换失败（HTTP 503）"},
      {{true, 500, " \r\n", "", {}}, "切换失败（HTTP 500）"},
      {{true, 400, std::string(5000, 'a'), "", {}}, std::string(4096, 'a')},
      {{false, 0, "", "connection refused", {}}, "veru未运行"},
  };
  for (const auto& k : cases) {
    reply = k.r;
    EXPECT_EQ(c.setClock("work"), k.want) << k.r.status;
  }
  EXPECT_EQ(sent, R"({"status":"work"})");
}

// The client over real loopback connections to a small fake of the clock.
struct FakeClock {
  // Set by the test thread while the server's threads read it, hence atomic.
  std::atomic<int> mode = 0;  // 0 answers, 1 hangs, 2 status 500, 3 garbage
  std::atomic<int> gets = 0;
  hx::http::Server srv{hx::http::ServerOptions{}};
  std::thread th;
  FakeClock() {
    srv.Handle("/api/salary", [this](const hx::http::Request&, hx::http::Response& w) {
      // Counted before the mode is looked at, so a request that hangs or fails is included.
      ++gets;
      switch (mode.load()) {
        // Sleeps well past the client's 400 ms and then falls out to the normal answer, by which
        // time the client has given up.
        case 1: std::this_thread::sleep_for(Ms(1500)); break;
        case 2: return hx::http::WriteText(w, 500, "boom");
        case 3: return w.Body("<html>");
      }
      w.Header("Content-Type", "application/json; charset=utf-8");
      w.Body(R"({"config":{},"ok":true,"today":{"status":"slack","status_label":"摸鱼中","earned":3.25}})"
             "\n");
    });
    std::string err;
    // Listening comes before the thread starts, so the port is known as soon as the constructor
    // returns.
    EXPECT_TRUE(srv.Listen(&err)) << err;
    th = std::thread([this] { srv.Serve(); });
  }
  ~FakeClock() {
    // Stop makes Serve return. Without the join, destroying a running thread would end the
    // program.
    srv.Stop();
    th.join();
  }
  SalaryClock::Fetcher fetcher() {
    uint16_t port = srv.Port();
    return [port](const std::string& m, const std::string& t, const std::string* b, int ms) {
      return hx::http::Fetch("127.0.0.1", port, m, t, b, b ? "application/json" : "", ms);
    };
  }
};

TEST(SalaryClock, AgainstALoopbackFake) {
  FakeClock fake;
  auto t = std::chrono::steady_clock::time_point{};
  SalaryClock c(fake.fetcher(), [&] { return t; });
  struct Case {
    int mode;
    bool running;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {0, true}};
  // Ending on mode 0 again shows that the client recovers after failures. Each step moves the time
  // by 400 ms, so no case is answered from the cache of the one before.
  for (const auto& k : cases) {
    fake.mode = k.mode;
    t += Ms(400);
    auto t0 = std::chrono::steady_clock::now();
    SalaryToday s = c.snapshot();
    // The bound lies below the fake's 1500 ms sleep, so a client that waited for the reply would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, Ms(1200)) << "the 400 ms time-out holds, mode " << k.mode;
    EXPECT_EQ(s.Running, k.running) << k.mode;
    if (k.running) EXPECT_EQ(s.StatusLabel, "摸鱼中");
  }
  EXPECT_EQ(fake.gets.load(), 5);

  // Listens briefly to obtain a port, then lets the server go out of scope so that nothing answers
  // there.
  uint16_t gone = 0;
  {
    hx::http::Server s{hx::http::ServerOptions{}};
    std::string err;
    ASSERT_TRUE(s.Listen(&err)) << err;
    gone = s.Port();
  }
  SalaryClock refused([gone](const std::string& m, const std::string& tg, const std::string* b, int ms) {
    return hx::http::Fetch("127.0.0.1", gone, m, tg, b, "application/json", ms);
  });
  EXPECT_FALSE(refused.snapshot().Running);
  EXPECT_EQ(refused.setClock("work"), "veru未运行");
}

}  // namespace
}  // namespace hx::box
