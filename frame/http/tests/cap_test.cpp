// The connection cap's choice of whom a newcomer replaces, on tables of open
// connections (times in ticks of one per millisecond).
#include <gtest/gtest.h>

#include "frame/http/cap.h"

namespace hx::http::detail {
namespace {

constexpr int64_t kNow = 100000, kYoung = 1000, kSecond = 1000, kMinRate = 1024;

ConnLoad Waiting(ConnWait w, int64_t since, int64_t bytes = 0) {
  ConnLoad c;
  c.wait = w;
  c.waitSince = since;
  c.reqBytes = bytes;
  return c;
}

// A streaming handler waiting for its body since `start`, having brought
// `bytes` over `waitedBefore` ticks of earlier waits.
ConnLoad Streaming(int64_t start, int64_t waitedBefore, int64_t bytes) {
  ConnLoad c;
  c.wait = ConnWait::Busy;
  c.bodyWaitStart = start;
  c.bodyWaited = waitedBefore;
  c.bodyBytes = bytes;
  return c;
}

TEST(HttpCap, PicksByRankThenRateThenAge) {
  struct Case {
    const char* what;
    std::vector<ConnLoad> open;
    ptrdiff_t want;
  };
  const Case cases[] = {
      {"nothing open", {}, -1},
      {"a busy handler is never cut", {Waiting(ConnWait::Busy, 0)}, -1},
      {"closing before idle", {Waiting(ConnWait::Idle, 0), Waiting(ConnWait::Closing, 90000)}, 1},
      {"idle longest first", {Waiting(ConnWait::Idle, 50000), Waiting(ConnWait::Idle, 10000)}, 1},
      {"idle before a slow request", {Waiting(ConnWait::Header, 0, 1), Waiting(ConnWait::Idle, 99999)}, 1},
      {"slowest arriving request", {Waiting(ConnWait::Header, 90000, 5000), Waiting(ConnWait::Body, 90000, 50)}, 1},
      {"an old request before a young one",
       {Waiting(ConnWait::Header, kNow - 10, 0), Waiting(ConnWait::Header, 90000, 100000)},
       1},
      {"the oldest of the young ones",
       {Waiting(ConnWait::Header, kNow - 10), Waiting(ConnWait::Header, kNow - 500)},
       1},
      {"a healthy upload stays", {Streaming(kNow - 5000, 0, 5 * 1024 * 10)}, -1},
      {"a trickling upload goes", {Streaming(kNow - 5000, 0, 10)}, 0},
      {"a body just asked for is judged over a second", {Streaming(kNow - 10, 0, 2000)}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PickVictim(c.open, kNow, kYoung, kSecond, kMinRate), c.want) << c.what;
  EXPECT_EQ(PickVictim({Streaming(kNow - 5000, 0, 10)}, kNow, kYoung, kSecond, 0), -1) << "no minimum rate";
}

}  // namespace
}  // namespace hx::http::detail
