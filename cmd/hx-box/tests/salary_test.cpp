#include "cmd/hx-box/salary.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace hx::box {
namespace {

TEST(SalaryClock, DecodesAndCachesBriefly) {
  int calls = 0;
  auto t = std::chrono::steady_clock::time_point{};
  hx::http::ClientResult reply{true, 200, R"({"ok":true,"today":{"status":"slack","earned":1.5}})" "\n", "", {}};
  SalaryClock c([&](int timeoutMs) {
    EXPECT_EQ(timeoutMs, 400);
    ++calls;
    return reply;
  }, [&] { return t; });
  SalaryToday s = c.snapshot();
  EXPECT_TRUE(s.Running);
  EXPECT_EQ(s.status, "slack");
  t += std::chrono::milliseconds(399);
  reply.ok = false;
  EXPECT_TRUE(c.snapshot().Running);
  EXPECT_EQ(calls, 1);
  t += std::chrono::milliseconds(1);
  s = c.snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.status, "off");
  EXPECT_EQ(calls, 2);
}

TEST(SalaryClock, ReadersDoNotQueueBehindARefresh) {
  auto t = std::chrono::steady_clock::time_point{};
  std::mutex mu;
  std::condition_variable cv;
  bool inFetch = false, release = false;
  int calls = 0;
  SalaryClock c([&](int) {
    std::unique_lock lk(mu);
    if (++calls == 2) {  // the refresh: the clock is slow to answer
      inFetch = true;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
      return hx::http::ClientResult{true, 200, R"({"ok":true,"today":{"status":"work"}})", "", {}};
    }
    return hx::http::ClientResult{true, 200, R"({"ok":true,"today":{"status":"slack"}})", "", {}};
  }, [&] { return t; });
  EXPECT_EQ(c.snapshot().status, "slack");
  t += std::chrono::seconds(1);
  std::thread refresher([&] { EXPECT_EQ(c.snapshot().status, "work"); });
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return inFetch; });
  }
  auto reader = std::async(std::launch::async, [&] { return c.snapshot().status; });
  const bool answered = reader.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(answered) << "a reader waited for the refresh";
  EXPECT_EQ(reader.get(), "slack") << "the previous answer";
  refresher.join();
  EXPECT_EQ(c.snapshot().status, "work");
  EXPECT_EQ(calls, 2);
}

TEST(SalaryClock, OnlyADecodedOkReplyCountsAsRunning) {
  struct Case {
    int status;
    std::string body;
    bool running;
  } cases[] = {
      {200, R"({"ok":true,"today":{}})", true},
      {500, R"({"ok":true,"today":{}})", false},
      {200, "not json", false},
      {200, "[1]", false},
      {200, R"({"ok":true,"today":"x"})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeSalaryReply({true, c.status, c.body, "", {}}).Running, c.running) << c.body;
}

}  // namespace
}  // namespace hx::box
