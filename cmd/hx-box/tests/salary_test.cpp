#include "cmd/hx-box/salary.h"

#include <gtest/gtest.h>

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
