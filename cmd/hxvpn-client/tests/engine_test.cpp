/*
 * Exercises the client's logic without opening a window: whitelist rules, proxy request targets,
 * the configuration file, the check before connecting, direct dialing and the restoring of kept
 * proxy settings. The configuration tests share a fixture that gives each test its own directory,
 * and a codec whose seal stays readable in the saved file. Where a message is checked, only its
 * fixed beginning or a fixed part is compared, since the rest depends on the cause. The dial test
 * opens a real loopback listener, so it needs working local sockets.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client.h"
#include "config.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/tests/testdir.h"
#include "rules.h"
#include "sysproxy.h"

namespace hx::vpn {
namespace {

// Passwords marked rather than sealed, so a test sees what was written.
const SecretCodec kMarked{[](const std::string& p) { return "sealed:" + p; },
                          [](const std::string& s, std::string* out) {
                            // Searching backwards from position 0 can match only at the start, so
                            // this is a prefix test. The mark is 7 characters long: "sealed:pw"
                            // opens as "pw".
                            if (s.rfind("sealed:", 0) != 0) return false;
                            *out = s.substr(7);
                            return true;
                          }};

// Case, outer blanks, a final dot and a port are dropped before duplicates are sought, so "
// Foo.COM. " and "foo.com:8443" become one rule. An IPv6 address keeps its brackets.
TEST(Rules, NormaliseKeepsFirstAppearance) {
  EXPECT_EQ(normalizeRules({" Foo.COM. ", "foo.com:8443", "", "*.x.com", "[::1]:80", "a.b", "A.B"}),
            (std::vector<std::string>{"foo.com", "*.x.com", "[::1]", "a.b"}));
}

// A rule covers its own name and names ending in a dot plus that name, hence "notgithub.com"
// fails. The github.com hits come from the built-in rules, as the custom list lacks it.
// "*.wild.com" is not expanded as a wildcard, and an IP address does not match even when listed.
TEST(Rules, MatchByDomainBoundary) {
  std::vector<std::string> custom = normalizeRules({"My.Corp.", "*.wild.com", "10.0.0.1"});
  struct Case {
    const char* host;
    bool tunnel;
  } cases[] = {
      {"github.com", true},
      {"www.github.com", true},
      {"api.eu.github.com", true},
      {"notgithub.com", false},
      {"GITHUB.COM.", true},
      {"my.corp", true},
      {"x.my.corp", true},
      {"a.wild.com", false},
      {"10.0.0.1", false},
      {"::1", false},
      {"", false},
      {"example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchWhitelist(c.host, custom), c.tunnel) << c.host;
  // Adding or removing a built-in rule means changing this number too.
  EXPECT_EQ(builtinRules().size(), 78u);
}

// Without a port the scheme decides: 80 for http, 443 for https, in either letter case. A bare
// path has no authority and gives an empty string.
TEST(LocalProxy, AbsoluteTargetsGiveTheirAuthority) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://h.test:8080/a?b=1", "h.test:8080"},
      {"http://h.test", "h.test:80"},
      {"HTTPS://h.test/x", "h.test:443"},
      {"https://[::1]/", "[::1]:443"},
      {"http://[::1]:81/", "[::1]:81"},
      {"/only/path", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stripSchemeHost(c.in), c.want) << c.in;
}

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hxvpn-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run left behind if it ended before TearDown.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "config.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode keeps the bytes exact; the temporary stream closes at the end of the statement, so
  // the file is complete before it is loaded.
  void write(const std::string& s) { std::ofstream(path_, std::ios::binary) << s; }
  std::string read() {
    std::string s;
    (void)ReadFileBytes(path_, &s);  // a missing file reads as empty
    return s;
  }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndWritesNothing) {
  Config c;
  std::string err;
  ASSERT_TRUE(loadConfig(path_, &c, kMarked, &err)) << err;
  EXPECT_EQ(c.port, 443);
  EXPECT_EQ(c.localPort, 1080);
  EXPECT_EQ(c.uiPort, 9090);
  EXPECT_EQ(c.proxyBypass, kDefaultBypass);
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_TRUE(saveConfig(path_, c, kMarked, &err));
  // An unset whitelist is saved as null, and the angle brackets in the bypass list are saved as
  // JSON escapes.
  EXPECT_NE(read().find("\"whitelist\": null"), std::string::npos);
  EXPECT_NE(read().find("\\u003clocal\\u003e"), std::string::npos);
}

TEST_F(ConfigFile, RepairsAndMigratesAnOlderFile) {
  // One file holds several faults: a byte order mark, port 0, an unsealed password and a mode
  // whose capital letter makes it unknown.
  write("\xEF\xBB\xBF{\"server\":\"s.test\",\"port\":0,\"password\":\"clear-pw\",\"mode\":\"Whitelist\"}");
  Config c;
  std::string err;
  ASSERT_TRUE(loadConfig(path_, &c, kMarked, &err)) << err;
  EXPECT_EQ(c.port, 443);
  EXPECT_EQ(c.mode, "global");
  EXPECT_EQ(c.password, "clear-pw");
  ASSERT_EQ(c.profiles.size(), 1u);
  // The profile is named after the port is repaired, so it carries 443 and not 0.
  EXPECT_EQ(c.profiles[0].name, "s.test:443");
  EXPECT_EQ(c.activeProfile, 0);
  std::string saved = read();
  // The quotes matter: the bare password also occurs inside "sealed:clear-pw".
  EXPECT_EQ(saved.find("\"clear-pw\""), std::string::npos) << "rewritten sealed";
  EXPECT_NE(saved.find("sealed:clear-pw"), std::string::npos);
}

TEST_F(ConfigFile, ActiveProfileIsClamped) {
  struct Case {
    // An index past the end falls to the last profile (7 of 2 gives 1), a negative one rises to 0,
    // and -1 remains only when there are no profiles.
    int active, profiles, want;
  } cases[] = {{7, 2, 1}, {-1, 2, 0}, {-1, 0, -1}};
  for (const Case& k : cases) {
    std::string ps;
    for (int i = 0; i < k.profiles; ++i) ps += std::string(i ? "," : "") + "{\"name\":\"p" + std::to_string(i) + "\"}";
    write("{\"activeProfile\":" + std::to_string(k.active) + ",\"profiles\":[" + ps + "]}");
    Config c;
    std::string err;
    ASSERT_TRUE(loadConfig(path_, &c, kMarked, &err)) << err;
    EXPECT_EQ(c.activeProfile, k.want) << k.active << "/" << k.profiles;
  }
}

TEST_F(ConfigFile, UnreadableFileIsAnErrorAndStaysAsItWas) {
  // An empty file is an error, unlike a missing one, which gives defaults.
  for (std::string bad : {"", "{\"port\":\"x\"}", "{oops"}) {
    write(bad);
    Config c;
    std::string err;
    EXPECT_FALSE(loadConfig(path_, &c, kMarked, &err)) << bad;
    EXPECT_EQ(err.rfind("配置文件解析失败: ", 0), 0u) << err;
    EXPECT_EQ(read(), bad);
  }
}

// Each step repairs one field and leaves a later one wrong, which fixes the order as server, port,
// password. A password of blanks counts as missing.
TEST(Connect, ValidationOrder) {
  Config c;
  EXPECT_EQ(validateConfig(c), "请先填写服务器地址");
  c.server = "s";
  c.port = 70000;
  EXPECT_EQ(validateConfig(c), "服务端端口无效: 70000");
  c.port = 1;
  c.password = "  ";
  EXPECT_EQ(validateConfig(c), "请先填写认证密码");
}

TEST(Dial, DirectConnectionCountsOnceAndFailsWithTarget) {
  Client cl;
  // Port 0 lets the system pick a free port, which Port() then reports.
  Result<std::unique_ptr<proto::Listener>> listening = proto::Listener::Listen(0);
  ASSERT_TRUE(listening.ok()) << listening.error().text();
  std::unique_ptr<proto::Listener>& l = *listening;
  std::string err;
  std::string target = "127.0.0.1:" + std::to_string(l->Port());
  int64_t conns = cl.stats().conns, live = cl.stats().connsLive;
  {
    ConnPtr c = cl.directDial(target, 2000, &err);
    ASSERT_TRUE(c) << err;
    EXPECT_EQ(cl.stats().connsLive, live + 1);
    c->Close();
    // A second Close must not lower the live count again.
    c->Close();
  }
  EXPECT_EQ(cl.stats().conns, conns + 1);
  EXPECT_EQ(cl.stats().connsLive, live);
  // With the listener gone, the same target now refuses the connection.
  l->Close();
  EXPECT_FALSE(cl.directDial(target, 2000, &err));
  EXPECT_EQ(err.rfind("直连 " + target + " 失败: ", 0), 0u) << err;
}

}  // namespace
}  // namespace hx::vpn

namespace hx::vpn {
namespace {

// A kept copy of the user's proxy settings that cannot be read is copied
// aside before it goes; when even the copy fails, the file stays, and the
// log says why.
TEST(SysProxy, UnreadableKeptFileStaysWhenItCannotBeCopiedAside) {
  hx::testing::TempDir d;
  std::string kept = d.file("proxy.kept.json");
  d.write("proxy.kept.json", "{not json");
  std::filesystem::create_directories(hx::Widen(kept + ".bad"));  // the copy cannot go there
  std::string lines;
  LogToFunc([&](std::string_view l) { lines += l; });
  std::string err;
  EXPECT_FALSE(restoreKept(kept, false, &err));
  // The log function holds a reference to lines, so it must be replaced before lines goes out of
  // scope.
  LogToStderr();
  EXPECT_EQ(d.read("proxy.kept.json"), "{not json");
  EXPECT_NE(lines.find("无法解析的文件未能另存，保留原文件不覆盖: copy "), std::string::npos) << lines;
}

}  // namespace
}  // namespace hx::vpn
