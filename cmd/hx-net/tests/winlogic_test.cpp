// Tables for the main window's rules: row layout, list rows, badges and the
// checks behind "查询" and "结束进程".
#include <gtest/gtest.h>

#include "winlogic.h"

namespace hx::net {
namespace {

// One more list row costs 46 pixels in each of the two card rows, hence 92 in total. With 110 and
// 230 fixed and 144 around the cards, a height of 944 holds five rows: the first card row is 110 +
// 230 = 340 high and the second 944 - 340 - 144 = 460. A height of 300 is too small, so the
// minimum of two rows stands and the second card row is 230 + 92.
TEST(WinLogic, RowLayout) {
  const int ov = 110, dg = 230;
  RowLayout five = rowLayout(ov + dg + 144 + 92 * 5, ov, dg);
  EXPECT_EQ(five.rows, 5);
  EXPECT_EQ(five.row1H, ov + 230);
  EXPECT_EQ(five.row2Y, ov + 230 + 72);
  EXPECT_EQ(five.row2H, ov + dg + 144 + 460 - (ov + 230) - 144);
  RowLayout low = rowLayout(300, ov, dg);
  EXPECT_EQ(low.rows, 2);
  EXPECT_EQ(low.row2H, dg + 92);
}

// Missing or blank values, such as the gateway " ", are shown as "-". The first adapter joins both
// IPv4 addresses with a comma. An unknown overall result such as "odd" falls back to the failed
// badge in amber.
TEST(WinLogic, Rows) {
  NetSnapshot s;
  s.Adapters.push_back({"eth0", "", "以太网", {"10.0.0.5", "10.0.0.6"}, {}, " ", "", "1.0 Gbps", 1000, true, "已连接"});
  s.Adapters.push_back({"wl", "", "无线", {}, {"fe80::1"}, "", "", "未知", 0, false, "未连接"});
  auto rows = adapterRows(s);
  EXPECT_EQ(rows[0].title, "eth0 · 以太网 · 已连接");
  EXPECT_EQ(rows[0].sub, "IPv4 10.0.0.5, 10.0.0.6 · IPv6 - · 网关 - · 1.0 Gbps");
  EXPECT_EQ(rows[0].color, BadgeGreen);
  EXPECT_EQ(rows[1].badge, "未连接");
  EXPECT_EQ(overviewLines(s), (std::pair<std::string, std::string>{"默认路由 未检测到", "DNS 未检测到"}));
  s.DefaultRoute = RouteInfo{"", "10.0.0.1"};
  s.DNS = {"1.1.1.1", "8.8.8.8"};
  EXPECT_EQ(overviewLines(s), (std::pair<std::string, std::string>{"默认路由 10.0.0.1（-）", "DNS 1.1.1.1, 8.8.8.8"}));

  DiagReport d;
  d.Steps = {{"TCP 80", true, "ok", 1, "h", "x"},
             {"ICMP Ping", false, "warn", 0, "h", ""},
             {"TCP 81", false, "fail", 0, "h", ""}};
  auto dr = diagRows(d);
  EXPECT_EQ(dr[0].title, "TCP 80 · h");
  EXPECT_EQ((std::vector<std::string>{dr[0].badge, dr[1].badge, dr[2].badge}),
            (std::vector<std::string>{"通过", "警告", "失败"}));
  EXPECT_EQ(overallBadge("warn"), (std::pair<std::string, BadgeColor>{"部分异常", BadgeAmber}));
  EXPECT_EQ(overallBadge("odd"), (std::pair<std::string, BadgeColor>{"诊断失败", BadgeAmber}));

  PortReport p;
  p.Entries = std::vector<PortEntry>{{"TCP", "0.0.0.0", 80, 9, "a.exe", "", true, false, ""},
                                     {"UDP", "::", 53, 7, "me.exe", "C:\\me.exe", false, true, "n"},
                                     {"TCP", "::", 99, 8, "x", "", false, false, "n"}};
  auto pr = portRows(p);
  EXPECT_EQ(pr[0].title, "80 · TCP · a.exe");
  EXPECT_EQ(pr[0].sub, "0.0.0.0 · PID 9 · -");
  // The badge of a row that cannot be ended depends on the reason: the tool's own process gets
  // "本工具", another one "权限受限".
  EXPECT_EQ((std::vector<std::string>{pr[0].badge, pr[1].badge, pr[2].badge}),
            (std::vector<std::string>{"可结束", "本工具", "权限受限"}));
}

// portInputProblem returns true when the input is usable. On false, msg is the text for the card
// and status the one for the bottom bar.
TEST(WinLogic, PortInputAndKillChecks) {
  std::string msg, status;
  EXPECT_FALSE(portInputProblem("", &msg, &status));
  EXPECT_EQ(status, "端口不能为空：输入 1-65535，或点「列出全部监听」");
  EXPECT_FALSE(portInputProblem("abc", &msg, &status));
  EXPECT_EQ(msg, "端口 \"abc\" 不合法（应为 1-65535 的整数）");
  EXPECT_TRUE(portInputProblem("9630", &msg, &status));

  PortReport p;
  p.Entries = std::vector<PortEntry>{{"TCP", "0.0.0.0", 80, 77, "me", "", false, true, ""},
                                     {"TCP", "0.0.0.0", 445, 4, "System", "", false, false, ""},
                                     {"TCP", "0.0.0.0", 81, 50, "x", "", true, false, ""},
                                     {"TCP", "0.0.0.0", 82, 51, "y", "", false, false, ""}};
  EXPECT_EQ(killCheck(std::nullopt, 0).kind, KillCheck::NoSelection);
  EXPECT_EQ(killCheck(p, -1).kind, KillCheck::NoSelection);
  // Rows are numbered from 0, so index 4 lies just past the four entries and counts as no
  // selection.
  EXPECT_EQ(killCheck(p, 4).kind, KillCheck::NoSelection);
  EXPECT_EQ(killCheck(p, 0).status, "不能结束本工具自身进程（PID 77）");
  EXPECT_EQ(killCheck(p, 1).status, "系统关键进程（PID 4）不可结束");
  EXPECT_EQ(killCheck(p, 2).kind, KillCheck::Ask);
  EXPECT_EQ(killCheck(p, 3).status, "权限不足：请以管理员身份重启本工具后再结束该进程");
  EXPECT_TRUE(speedSchemeOK("https://x"));
  EXPECT_FALSE(speedSchemeOK("HTTP://x"));
}

}  // namespace
}  // namespace hx::net
