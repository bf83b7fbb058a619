/*
 * Checks the calculations and texts behind the main window without creating one: where its parts
 * go, the system proxy line, byte counts, durations and log lines. Most cases are tables of inputs
 * beside the exact expected result.
 */
#include "winlogic.h"

#include <gtest/gtest.h>

namespace hx::vpn {
namespace {

TEST(MainLayout, FollowsTheClientSize) {
  VpnLayout l = computeVpnLayout(980, 720);
  EXPECT_EQ(l.button.x, 788);
  EXPECT_EQ(l.button.y, 113);
  EXPECT_EQ(l.logCard.h, 172);
  EXPECT_EQ(l.logList.y, 506);
  // The log card absorbs the lost height: 80 pixels less window takes it from 172 to 92.
  EXPECT_EQ(computeVpnLayout(880, 640).logCard.h, 92);
  // The status card stops shrinking at 240, even in a narrower window.
  EXPECT_EQ(computeVpnLayout(200, 640).status.w, 240);
}

// The actual switch wins over the setting; when it is off, only a pending automatic switch-on
// avoids the warning.
TEST(MainTexts, SysProxyLineFollowsTheRegistry) {
  struct C {
    bool taken, autoProxy, running;
    const char* text;
    bool warn;
  } cases[] = {
      {true, true, true, "系统代理：已开启", false},
      {true, false, false, "系统代理：已开启", false},  // switched on by someone else: still on
      {false, true, false, "连接后开启系统代理", false},
      {false, true, true, "系统代理：未开启", true},  // the switch failed or was undone
      {false, false, false, "系统代理：未开启", true},
      {false, false, true, "系统代理：未开启", true},
  };
  for (const C& c : cases) {
    SysProxyLine l = sysProxyLine(c.taken, c.autoProxy, c.running);
    EXPECT_EQ(l.text, c.text) << c.taken << c.autoProxy << c.running;
    EXPECT_EQ(l.warn, c.warn) << c.taken << c.autoProxy << c.running;
  }
}

TEST(MainTexts, BytesDurationsAndLogClasses) {
  struct B {
    int64_t n;
    const char* s;
  } bytes[] = {{0, "0B"}, {1023, "1023B"}, {1024, "1.0KB"}, {1048576, "1.0MB"}, {1073741824, "1.00GB"}};
  for (auto& b : bytes) EXPECT_EQ(fmtBytes(b.n), b.s);
  const int64_t sec = 1000000000;
  struct D {
    int64_t ns;
    // Fractions are cut, not rounded, so 3599.9 seconds stays "59:59"; hours run past 24 without
    // becoming days.
    const char* s;
  } durs[] = {{0, "0:00"}, {3599 * sec + 900000000, "59:59"}, {3723 * sec, "1:02:03"}, {26 * 3600 * sec, "26:00:00"}};
  for (auto& d : durs) EXPECT_EQ(fmtDur(d.ns), d.s);
  struct C {
    const char* m;
    LogClass c;
  } logs[] = {{"服务端探测失败: x", LogClass::Error},
              {"已断开 · 已连接", LogClass::Error},
              {"系统代理已恢复直连", LogClass::Info},
              {"已连接：本地 127.0.0.1:1080 → s:443", LogClass::Success}};
  for (auto& l : logs) EXPECT_EQ(classifyLog(l.m), l.c) << l.m;
  std::string t, m;
  splitLogLine("12:00:01  hello ", &t, &m);
  EXPECT_EQ(t + "|" + m, "12:00:01|hello");
  // The time left from the previous call must be cleared.
  splitLogLine("no time here", &t, &m);
  EXPECT_EQ(t + "|" + m, "|no time here");
}

}  // namespace
}  // namespace hx::vpn
