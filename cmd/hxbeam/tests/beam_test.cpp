/*
 * Checks the plain functions behind the upload engine and its window: name cleaning, path
 * building, address choice, message texts, the token check, the lockout and QR encoding. No test
 * opens a socket, a window or a file; what would come from the system, such as the taken names or
 * the time, is handed in. The table loops print part of the failing input beside the mismatch.
 */
#include <gtest/gtest.h>

#include "beamhttp.h"
#include "beamqr.h"

using namespace hx::beam;

// The unit follows the byte count: 1048500 is 76 bytes short of a megabyte, so it stays in KB as
// 1023.9. GB carries two decimals, and a negative count is printed as plain bytes.
TEST(Beam, FmtSize) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KB"}, {1048500, "1023.9 KB"},
               {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}, {-5, "-5 B"}};
  for (const auto& c : cases) EXPECT_EQ(fmtSize(c.n), c.want) << c.n;
}

// The two calls are tested as a pair, the order a sent name goes through. A colon after a drive
// letter ends the prefix to drop, while the one in "12:30.txt" becomes an underscore.
TEST(Beam, ReceivedNames) {
  struct Case {
    const char* sent;
    const char* stored;
  } cases[] = {
      {"   ", "未命名"},
      {".", "未命名"},
      {"..", "未命名"},
      {"12:30.txt", "12_30.txt"},
      {"DCIM/Camera/IMG_1.jpg", "IMG_1.jpg"},
      {"C:\\Users\\a\\photo.jpg", "photo.jpg"},
      {"C:photo.jpg", "photo.jpg"},
      {"photo.jpg", "photo.jpg"},
      // What Windows would take for something else.
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com3.log", "_com3.log"},
      {"com0.log", "_com0.log"},
      {"clock$", "_clock$"},
      {"report.txt. . ", "report.txt"},
      {"a<b>c|d?e*\"f.txt", "a_b_c_d_e__f.txt"},
      {"tab\there", "tab_here"},
      {"...", "未命名"},
      {"照片 1.heic", "照片 1.heic"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeName(lastElement(c.sent)), c.stored) << c.sent;

  // 304 bytes must shrink to 200, and the stem gives up the 104, so the file keeps its type.
  std::string longName = std::string(300, 'x') + ".jpg";
  std::string cut = sanitizeName(longName);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".jpg");
}

// The number goes before the last dot of the file name; the "d.x" row shows that a dot in the
// folder does not count.
TEST(Beam, UniquePathNumbersTakenNames) {
  struct Case {
    const char* path;
    std::vector<std::string> taken;
    const char* want;
  } cases[] = {
      {"d\\photo.jpg", {}, "d\\photo.jpg"},
      {"d\\photo.jpg", {"d\\photo.jpg"}, "d\\photo(1).jpg"},
      {"d\\photo.jpg", {"d\\photo.jpg", "d\\photo(1).jpg"}, "d\\photo(2).jpg"},
      {"d\\archive.tar.gz", {"d\\archive.tar.gz"}, "d\\archive.tar(1).gz"},
      {"d\\README", {"d\\README"}, "d\\README(1)"},
      {"d.x\\README", {"d.x\\README"}, "d.x\\README(1)"},
  };
  for (const auto& c : cases) {
    // Stands in for the disk, so a case can declare which paths are taken.
    auto exists = [&](const std::string& p) { return std::find(c.taken.begin(), c.taken.end(), p) != c.taken.end(); };
    EXPECT_EQ(uniquePath(c.path, exists), c.want) << c.path;
  }
}

// Anything but a plain file name gives an empty path, which callers must treat as a refusal.
TEST(Beam, JoinStaysInsideTheFolder) {
  EXPECT_EQ(joinInside("C:\\r\\2024-05-01", "a.jpg"), "C:\\r\\2024-05-01\\a.jpg");
  for (const char* bad : {"..", "a\\b", "a/b", "x:y", "", "."}) EXPECT_EQ(joinInside("C:\\r", bad), "") << bad;
}

// The first private address in list order wins, whichever private range it is from. In the lists
// without one, the expected pick is the last entry.
TEST(Beam, LanAddressChoice) {
  struct Case {
    std::vector<std::string> addrs;
    const char* want;
  } cases[] = {
      {{"169.254.10.2", "192.168.1.20"}, "192.168.1.20"},
      {{"169.254.10.2"}, "169.254.10.2"},
      {{}, ""},
      {{"8.8.1.1", "10.0.0.7", "192.168.1.2"}, "10.0.0.7"},
      // Only 172.16.0.0/12 is private.
      {{"172.217.3.4", "169.254.1.1"}, "169.254.1.1"},
      {{"172.15.0.1", "172.32.0.1"}, "172.32.0.1"},
      {{"172.217.3.4", "172.16.0.9"}, "172.16.0.9"},
      {{"172.31.255.1", "10.1.1.1"}, "172.31.255.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(pickLanIP(c.addrs), c.want) << (c.addrs.empty() ? "" : c.addrs[0]);
}

// The text is chosen from the system's English message, not from an error number; an unknown
// message gets the general sentence.
TEST(Beam, BindErrorTexts) {
  EXPECT_EQ(duduBindErrText(9630, "bind: Only one usage of each socket address is normally permitted."),
            "端口 9630 已被其他程序占用");
  EXPECT_EQ(
      duduBindErrText(80, "bind: An attempt was made to access a socket in a way forbidden by its access permissions."),
      "端口 80 被系统保留或被其他程序独占");
  EXPECT_EQ(duduBindErrText(1, "Cannot assign requested address"), "本机没有可用的网络地址，请先连上 WiFi/网线");
  EXPECT_EQ(duduBindErrText(1, "boom"), "服务启动失败（详情见日志）");
}

// Whole units only, rounded down: 7800 seconds are 2 hours, and the 10 minutes are dropped.
TEST(Beam, AgeText) {
  EXPECT_EQ(duduDur(125), "2 分钟");
  EXPECT_EQ(duduDur(3599), "59 分钟");
  EXPECT_EQ(duduDur(2 * 3600 + 600), "2 小时");
}

TEST(Beam, WrappedLines) {
  // A long error breaks after its blanks and ends its fourth line with "…".
  std::string err(100, 'x');
  auto lines = wrapLines(err, 18, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(18, 'x'));
  EXPECT_EQ(lines[3], std::string(18, 'x') + "…");
  // The limit counts characters, not bytes: the first 14 and "9631" would fill 18, but the blank
  // after it no longer fits, so the break falls back to the blank before.
  lines = wrapLines("补救：退出后用 -port 9631 重启", 18, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "补救：退出后用 -port ");
  EXPECT_EQ(lines[1], "9631 重启");
  EXPECT_TRUE(wrapLines("   ", 18, 4).empty());
}

TEST(Beam, TokenCompare) {
  EXPECT_TRUE(tokenEqual("0a1b2c3d", "0a1b2c3d"));
  EXPECT_FALSE(tokenEqual("0a1b2c3e", "0a1b2c3d"));
  EXPECT_FALSE(tokenEqual("0a1b2c3", "0a1b2c3d"));
  // Two empty strings must not match, or a request without a token would pass while none is set.
  EXPECT_FALSE(tokenEqual("", ""));
}

// Times are passed in as nanoseconds, so no test waits. The third failure, at 2 s, starts a 60 s
// lock that has run out by 63 s.
TEST(Beam, ThrottleLocksARepeatedGuesser) {
  const int64_t s = 1000000000;
  Throttle t(3, 60 * s, 60 * s);
  t.Fail("10.0.0.9", 0);
  t.Fail("10.0.0.9", 1 * s);
  EXPECT_FALSE(t.Locked("10.0.0.9", 2 * s));
  t.Fail("10.0.0.9", 2 * s);
  EXPECT_TRUE(t.Locked("10.0.0.9", 3 * s));
  EXPECT_FALSE(t.Locked("10.0.0.8", 3 * s));  // others go on
  EXPECT_FALSE(t.Locked("10.0.0.9", 63 * s));
  // Failures spread wider than the window never lock.
  for (int i = 0; i < 10; i++) t.Fail("10.0.0.7", int64_t(i) * 61 * s);
  EXPECT_FALSE(t.Locked("10.0.0.7", 10 * 61 * s));
}

TEST(Beam, QrLevelMWithQuietZone) {
  QrMatrix m;
  std::string err;
  ASSERT_TRUE(encodeQR("http://192.168.1.20:9630/?t=0a1b2c3d", &m, &err)) << err;
  // 36 bytes at level M fit version 3 (29 modules).
  EXPECT_EQ(m.n, 29 + 2 * kQuietZone);
  // The level's two format bits beside the top-left finder, after the
  // format mask: M reads dark, light (L would read dark, dark).
  EXPECT_TRUE(m.at(kQuietZone + 8, kQuietZone + 0));
  EXPECT_FALSE(m.at(kQuietZone + 8, kQuietZone + 1));
  for (int i = 0; i < m.n; i++)
    for (int k = 0; k < kQuietZone; k++) {
      EXPECT_FALSE(m.at(k, i) || m.at(m.n - 1 - k, i) || m.at(i, k) || m.at(i, m.n - 1 - k));
    }
  EXPECT_TRUE(m.at(kQuietZone, kQuietZone));  // finder pattern corner
  // Modules tile 260 pixels without gaps.
  EXPECT_EQ(moduleEdge(0, m.n, 260), 0);
  EXPECT_EQ(moduleEdge(m.n, m.n, 260), 260);
  // 3000 bytes exceed the largest QR symbol at level M, so the call must fail, not cut the text.
  EXPECT_FALSE(encodeQR(std::string(3000, 'x'), &m, &err));
}
