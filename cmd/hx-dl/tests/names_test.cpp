/*
 * Checks the text and number logic around downloads: file names taken from links and headers,
 * proxy choice, redirects, and the wording the window shows. Links go through parseUrl first, and
 * its result feeds inferName, proxyFor and resolveRef. Most tests walk a table and print the
 * failing input, so a new case is usually one more row.
 */
#include "names.h"

#include <gtest/gtest.h>

#include "winlogic.h"

using namespace hx::dl;

// The name is the last path segment, ignoring a trailing slash, query and fragment; with nothing
// usable left it falls back to download.bin. Parsing decodes once and inferName again: %2520
// becomes %20, then a space.
TEST(Names, InferNameFromLinks) {
  struct Case {
    const char* link;
    const char* name;
  } cases[] = {
      {"https://host/dl/", "dl"},
      {"https://host/", "download.bin"},
      {"https://host", "download.bin"},
      {"https://host/%41.zip", "A.zip"},
      {"https://host/a/b%2520c.txt", "b c.txt"},  // decoded twice
      {"https://host/x/..", "download.bin"},
      {"https://host/CON.txt", "_CON.txt"},
      {"https://host/com1", "_com1"},
      {"https://host/name.%20.", "name"},
      {"https://host/a%3Ab", "a_b"},
      {"https://host/file.zip?x=1#f", "file.zip"},
  };
  for (const auto& c : cases) {
    auto u = parseUrl(c.link);
    // ASSERT, not EXPECT: the next line dereferences the result, so a failed parse has to end the
    // test here.
    ASSERT_TRUE(u) << c.link;
    EXPECT_EQ(inferName(*u), c.name) << c.link;
  }
}

TEST(Names, ParseRejectsAndNormalises) {
  for (const char* bad : {"http://host/%zz", "http://ho st/", "http://h:port/", "mailto:x@y"})
    EXPECT_FALSE(parseUrl(bad)) << bad;
  auto u = parseUrl("HTTPS://Host:8443/a%20b?q=1");
  ASSERT_TRUE(u);
  // path holds the decoded text, while String() escapes it again. The scheme is lowered, but the
  // host keeps its case.
  EXPECT_EQ(u->String(), "https://Host:8443/a%20b?q=1");
  EXPECT_EQ(u->PortOr(0), 8443);
  EXPECT_EQ(u->path, "/a b");
  // An empty host still parses; refusing such a link is left to Manager::Add.
  auto empty = parseUrl("http:///x");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->host, "");
}

// filename* wins over filename even when its escapes are broken, and the raw text is then kept.
// Separators become underscores, so a header cannot name another folder. An empty result means the
// header gave no usable name.
TEST(Names, ContentDisposition) {
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf", "报告.pdf"},
      {"attachment; filename=\"a b+c.txt\"", "a b c.txt"},
      {"attachment; filename=\"x:y.txt\"", "x_y.txt"},
      {"attachment; FILENAME=\"..\\..\\evil.exe\"", ".._.._evil.exe"},
      {"attachment; filename=\"../../Startup/evil.exe\"", ".._.._Startup_evil.exe"},
      {"attachment; filename=\"..\"", ""},
      {"attachment; filename=\"nul\"", "_nul"},
      {"attachment", ""},
      {"attachment; filename*=UTF-8''bad%zz; filename=\"ok.txt\"", "bad%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(cdFileName(c.value), c.name) << c.value;
}

TEST(Names, SanitizeCutsAt120Characters) {
  std::string s;
  for (int i = 0; i < 200; i++) s += "字";
  std::string out = sanitizeName(s);
  // The limit counts characters, not bytes: each of these takes three bytes in UTF-8, so 120 of
  // them make 360.
  EXPECT_EQ(out.size(), 120u * 3);
  EXPECT_EQ(sanitizeName("a\x01|b\xff"), "a__b\xEF\xBF\xBD");
}

TEST(Names, ContentRange) {
  struct Case {
    const char* v;
    int64_t total, start;
  } cases[] = {
      {"bytes 1000-4999/5000", 5000, 1000},
      {"bytes 0-9/*", -1, 0},
      {"bytes 0-9/", -1, 0},
      {" bytes 5-9/10 ", 10, 5},
      {"bytes 0-9/-3", -1, 0},
      {"garbage", -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseContentRangeTotal(c.v), c.total) << c.v;
    EXPECT_EQ(parseContentRangeStart(c.v), c.start) << c.v;
  }
}

// The number goes before the last extension only, and a leading dot does not begin an extension.
TEST(Names, NumberedNames) {
  EXPECT_EQ(numberedName("a.zip", 1), "a(1).zip");
  EXPECT_EQ(numberedName("a.tar.gz", 2), "a.tar(2).gz");
  EXPECT_EQ(numberedName("README", 3), "README(3)");
  EXPECT_EQ(numberedName(".bashrc", 1), ".bashrc(1)");
}

TEST(Names, ProxyChoice) {
  // Order: proxy for http, proxy for https, hosts to reach directly. Loopback hosts bypass the
  // proxy without being listed, but only on a whole-host match: 127.0.0.1.example.com still uses
  // it.
  ProxyEnv env{"http://proxy:3128", "proxy2:8080", "internal.example, .corp, *.skip"};
  struct Case {
    const char* link;
    const char* proxy;
  } cases[] = {
      {"http://127.0.0.1:80/x", ""},
      {"http://localhost/x", ""},
      {"http://[::1]:8/x", ""},
      {"http://127.9.8.7/x", ""},
      {"http://example.com/x", "proxy:3128"},
      {"https://example.com/x", "proxy2:8080"},
      {"http://internal.example/x", ""},
      {"http://a.corp/x", ""},
      {"http://127.0.0.1.example.com/", "proxy:3128"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyFor(env, *parseUrl(c.link)), c.proxy) << c.link;
  EXPECT_EQ(proxyFor({"", "", ""}, *parseUrl("http://example.com/")), "");
}

TEST(Names, RedirectResolution) {
  // Relative references replace the last segment, c, and drop the base's query; "../e" climbs from
  // /a/b/ to /a/.
  auto base = *parseUrl("http://h:1/a/b/c?q");
  struct Case {
    const char* ref;
    const char* out;
  } cases[] = {
      {"/x", "http://h:1/x"},         {"d", "http://h:1/a/b/d"}, {"../e?z", "http://h:1/a/e?z"},
      {"https://o/p", "https://o/p"}, {"//o2/p", "http://o2/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveRef(base, c.ref)->String(), c.out) << c.ref;
}

// The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in KB
// and shows as 1024.0KB.
TEST(WindowLogic, HumanBytes) {
  struct Case {
    int64_t n;
    const char* s;
  } cases[] = {{-1, "?"}, {1023, "1023B"},       {1024, "1.0KB"},         {1572864, "1.5MB"}, {1073741824, "1.00GB"},
               {0, "0B"}, {1048575, "1024.0KB"}, {1073741823, "1024.0MB"}};
  for (const auto& c : cases) EXPECT_EQ(humanBytes(c.n), c.s) << c.n;
}

TEST(WindowLogic, Rows) {
  TaskView v;
  v.t.ID = 3;
  v.t.Name = "";
  v.t.URL = "http://h/x";
  v.t.Done = 1572864;
  v.t.Total = -1;
  v.t.Status = kWaiting;
  RowText r = rowFor(v);
  EXPECT_EQ(r.title, "http://h/x");
  EXPECT_EQ(r.sub, "ID 3 · 1.5MB / ?");
  EXPECT_EQ(r.badge, "等待");
  v.partExists = true;
  EXPECT_EQ(rowFor(v).badge, "等待·将续传");
  v.t.Status = kFailed;
  v.t.Err = std::string(80, 'e');
  EXPECT_EQ(rowFor(v).sub, "ID 3 · 1.5MB / ? · " + std::string(60, 'e') + "…");
  // Err is still set from the step above, yet a running row shows its speed instead.
  v.t.Status = kRunning;
  v.t.RangeOK = false;
  v.t.Speed = 2048;
  EXPECT_EQ(rowFor(v).badge, "下载中·无续传");
  EXPECT_EQ(rowFor(v).sub, "ID 3 · 1.5MB / ? · 2.0KB/s");
}

TEST(WindowLogic, SelectionFollowsTheTask) {
  // Still listed: its new row. Gone: the same position (the next task).
  EXPECT_EQ(keepSelection({1, 2, 3}, 1, {0, 1, 2, 3}), 2);
  EXPECT_EQ(keepSelection({1, 2, 3, 4, 5}, 1, {1, 3, 4, 5}), 1);
  // The old position 1 lies past the end of a one-row list, so the selection is cleared rather
  // than moved up.
  EXPECT_EQ(keepSelection({1, 2}, 1, {1}), -1);
  EXPECT_EQ(keepSelection({1, 2}, -1, {1, 2}), -1);
}

// WinHTTP and socket codes share one lookup, so 12002 and 10060 must both give the timeout text.
TEST(NetErrors, CommonCodesReadAsPlainWords) {
  struct C {
    uint32_t code;
    const char* text;
  } cases[] = {
      {12029, "无法连接服务器"},  // connection refused: WinHTTP's own code
      {10061, "无法连接服务器"},  // the same, as a socket code
      {12007, "找不到服务器（域名无法解析）"},
      {12002, "连接超时，服务器没有响应"},
      {10060, "连接超时，服务器没有响应"},
      {12030, "与服务器的连接断开了"},
      {12175, "安全连接失败（证书或加密协商出错）"},
      {12045, "服务器证书不受信任"},
      // Unknown ones keep the system's text and code.
      {0, ""},
      {12001, ""},
      {12999, ""},
      {5, ""},
  };
  for (const C& c : cases) EXPECT_EQ(plainNetError(c.code), c.text) << c.code;
}
