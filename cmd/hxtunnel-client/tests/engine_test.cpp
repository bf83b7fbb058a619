/*
 * Exercises the client's settings and text functions through plain calls: no Engine is made and no
 * connection opened. The first tests cover field checks, then settings go through real files in
 * temporary directories, and the last ones pin message texts and the registration JSON. The file
 * tests pass kMarked as the codec, so sealed and clear passwords can be told apart in the raw
 * text. Expected strings are compared exactly in most places, so rewording a message means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config.h"
#include "engine.h"
#include "frame/file.h"

namespace hx::tunnel {
namespace {

// Sealing only adds a prefix, so "pw" is stored as "sealed:pw" and opening cuts those 7 characters
// off again.
const SecretCodec kMarked{[](const std::string& p) { return "sealed:" + p; },
                          [](const std::string& s, std::string* out) {
                            // Text without the prefix is refused; loadConfig then keeps it as it
                            // stands, which the "clear" case below relies on.
                            if (s.rfind("sealed:", 0) != 0) return false;
                            *out = s.substr(7);
                            return true;
                          }};

// The path is the same on every run, so leftovers are deleted first; tests must pass different
// names or they would wipe each other's files.
std::string tempDir(const char* name) {
  auto d = std::filesystem::temp_directory_path() / ("hxtun-" + std::string(name));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d.string();
}

// Sets only what the defaults lack; port and the one mapping come from Config itself.
Config complete() {
  Config c;
  c.server = "tunnel.example";
  c.password = "pw";
  return c;
}

TEST(Fields, ChecksInOrderWithTheirMessages) {
  const std::string noServer = "server:请填写服务器地址（IP 或域名）", spaced = "server:服务器地址不能包含空格",
                    port = "port:端口需为 1-65535 的数字", noPw = "password:请填写认证密码",
                    fp = "fingerprint:证书指纹应为 64 位十六进制（可带冒号）";
  std::string fp64(64, 'a'), pairs;
  // Builds 32 "0f" pairs joined by 31 colons: 64 hex digits in 95 characters.
  for (int i = 0; i < 32; ++i) pairs += (i ? ":" : "") + std::string("0f");
  // Ports 1 and 65535 pass while 0 and 65536 fail. A blank-only server or password counts as
  // missing. Fingerprints fail with 63 digits or with a "G" as the 64th, but surrounding blanks
  // are accepted.
  struct Case {
    std::string server;
    int port;
    std::string password, fingerprint, want;
  } cases[] = {
      {"", 443, "", "", noServer + "," + noPw},
      {"   ", 443, "p", "", noServer},
      {"a b", 443, "p", "", spaced},
      {"a\tb", 0, "p", "", spaced + "," + port},
      {"h", 65536, " ", "", port + "," + noPw},
      {"h", 65535, "p", pairs, ""},
      {"h", 1, "p", fp64.substr(1), fp},
      {"h", 1, "p", fp64.substr(1) + "G", fp},
      {"h", 1, "p", "  " + fp64 + "  ", ""},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.server = c.server, cfg.port = c.port, cfg.password = c.password, cfg.fingerprint = c.fingerprint;
    std::string got;
    // Joining all issues into one string checks their order and number as well as their texts; the
    // settings window focuses the first one.
    for (const FieldIssue& i : validateFields(cfg)) got += (got.empty() ? "" : ",") + i.field + ":" + i.msg;
    EXPECT_EQ(got, c.want) << c.server << "|" << c.port << "|" << c.fingerprint;
  }
}

TEST(Fields, BlockedReasonNamesWhatIsMissing) {
  EXPECT_EQ(blockedReason(Config{}), "缺少服务器地址、认证密码");
  Config c = complete();
  EXPECT_EQ(blockedReason(c), "");
  c.mappings.clear();
  c.fingerprint = "zz";
  EXPECT_EQ(blockedReason(c), "缺少证书指纹、至少一条映射");
}

TEST(Settings, LoadsOverDefaultsAndSavesSealed) {
  std::string dir = tempDir("load");
  std::string path = dir + "\\c.json";
  Config c;
  std::string err;
  // A missing file is no error: the load succeeds with defaults.
  ASSERT_TRUE(loadConfig(path, &c, kMarked, &err)) << err;
  EXPECT_FALSE(std::filesystem::exists(path)) << "loading writes nothing";
  // Absent keys keep their defaults. The second case starts with a UTF-8 byte order mark and has
  // zero ports, which turn into 443 and 9100. An explicit empty or null list means no mappings,
  // and port 70000 is loaded unchanged, since range checks belong to validateFields.
  struct Case {
    std::string text;
    int port, uiPort;
    size_t mappings;
    std::string password;
  } cases[] = {
      {R"({"server":"s","password":"clear"})", 443, 9100, 1, "clear"},
      {"\xEF\xBB\xBF{\"port\":0,\"uiPort\":0,\"mappings\":[]}", 443, 9100, 0, ""},
      {R"({"port":70000,"password":"sealed:pw","mappings":null})", 70000, 9100, 0, "pw"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(WriteFileAtomic(path, k.text));
    Config got;
    ASSERT_TRUE(loadConfig(path, &got, kMarked, &err)) << err;
    EXPECT_EQ(got.port, k.port);
    EXPECT_EQ(got.uiPort, k.uiPort);
    EXPECT_EQ(got.mappings.size(), k.mappings);
    EXPECT_EQ(got.password, k.password);
  }
  ASSERT_TRUE(WriteFileAtomic(path, R"({"port":"x"})"));
  EXPECT_FALSE(loadConfig(path, &c, kMarked, &err));
  EXPECT_EQ(err.rfind("配置文件解析失败: ", 0), 0u) << err;

  Config s = complete();
  s.mappings = {{17000, "127.0.0.1:22", "a&b"}};
  // Neither "new" nor "deeper" exists yet, so saving has to create both.
  std::string nested = dir + "\\new\\deeper\\c.json";
  ASSERT_TRUE(saveConfig(nested, s, kMarked, &err)) << err;
  std::string text;
  ASSERT_TRUE(ReadFileBytes(nested, &text));
  EXPECT_NE(text.find("\"password\": \"sealed:pw\""), std::string::npos) << text;
  EXPECT_NE(text.find("a\\u0026b"), std::string::npos);
  Config back;
  ASSERT_TRUE(loadConfig(nested, &back, kMarked, &err));
  EXPECT_EQ(back.password, "pw");
  EXPECT_EQ(back.mappings[0].desc, "a&b");
}

TEST(Settings, OlderFilesMoveOnlyWhenThereIsNone) {
  std::string dir = tempDir("move");
  PathEnv env{dir + "\\local", "", dir + "\\exe"};
  std::filesystem::create_directories(env.exeDir);
  // Base directories are tried in order: the first field, the second, then the program's own
  // directory without the HexiuTunnel folder, and last a bare relative name.
  EXPECT_EQ(userConfigPath(env), dir + "\\local\\HexiuTunnel\\config.json");
  EXPECT_EQ(userConfigPath({"", "R:\\roam", "E:\\x"}), "R:\\roam\\HexiuTunnel\\config.json");
  EXPECT_EQ(userConfigPath({"", "", "E:\\x"}), "E:\\x\\config.json");
  EXPECT_EQ(userConfigPath({}), "config.json");

  // The unparsable config.json must be passed over in favour of the other old name.
  ASSERT_TRUE(WriteFileAtomic(env.exeDir + "\\config.json", "not json"));
  ASSERT_TRUE(WriteFileAtomic(env.exeDir + "\\hxtunnel-config.json", R"({"server":"old"})"));
  std::string from;
  // A path given explicitly is returned untouched, even with old files waiting.
  EXPECT_EQ(resolveConfigPath("X:\\given.json", env, &from), "X:\\given.json");
  EXPECT_EQ(from, "");
  std::string user = resolveConfigPath("", env, &from);
  EXPECT_EQ(from, env.exeDir + "\\hxtunnel-config.json");
  std::string text;
  ASSERT_TRUE(ReadFileBytes(user, &text));
  EXPECT_EQ(text, R"({"server":"old"})");
  ASSERT_TRUE(WriteFileAtomic(env.exeDir + "\\config.json", R"({"server":"newer"})"));
  from.clear();
  resolveConfigPath("", env, &from);
  EXPECT_EQ(from, "") << "a per-user file is never replaced";
}

TEST(Settings, RandomIDsAndTheMappingFilter) {
  std::string a = randomID(), b = randomID();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Dropped are 80 (below 1024), the second 17000 (the first wins), 18000 (no target) and 65536
  // (too high); 1024 itself stays.
  std::vector<Mapping> in = {{80, "x:1", ""}, {17000, "x:2", ""}, {17000, "x:3", ""},
                             {18000, "", ""}, {1024, "y:1", ""},  {65536, "y:2", ""}};
  std::vector<Mapping> out = filterMappings(in);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].local, "x:2");
  EXPECT_EQ(out[1].remote, 1024);
}

TEST(Texts, ShortenedOneLineAndFriendly) {
  EXPECT_EQ(trimErr(std::string(140, 'x')), std::string(140, 'x'));
  EXPECT_EQ(trimErr(std::string(141, 'x')), std::string(140, 'x') + "…");
  // The line break ends up as one space, but three spaces shrink to two, not one.
  EXPECT_EQ(oneLine("  a\r\nb   c\n"), "a b  c");
  Config v6;
  v6.server = "::1";
  v6.port = 8443;
  EXPECT_EQ(serverAddr(v6), "[::1]:8443");
  using proto::NetErr;
  // A Timeout kind decides regardless of text; Other is sorted by its text, ignoring case, and
  // unknown text is appended as is.
  struct Case {
    NetErr kind;
    std::string text, want;
  } cases[] = {
      {NetErr::Timeout, "x", "连接超时：h:1 在 8 秒内无响应"},
      {NetErr::Other, "dial tcp: connection REFUSED", "地址不可达：h:1 拒绝连接"},
      {NetErr::Other, "lookup h: no such host", "地址不可达：无法解析域名「h」"},
      {NetErr::Other, "network is unreachable", "地址不可达：网络不通（h:1）"},
      {NetErr::Other, "i/o timeout", "连接超时：h:1 在 8 秒内无响应"},
      {NetErr::Other, "boom", "无法连接服务端 h:1：boom"},
  };
  for (const Case& c : cases) EXPECT_EQ(friendlyDialError("h:1", "h", {c.kind, c.text}), c.want) << c.text;
  EXPECT_EQ(friendlyTLSError({NetErr::Timeout, ""}), "连接超时：TLS 握手超时（该端口可能不是禾岫服务端）");
  EXPECT_EQ(friendlyTLSError({NetErr::Verify, "bad certificate\nchain"}), "证书校验失败：bad certificate chain");
  EXPECT_EQ(friendlyTLSError({NetErr::NotTLS, "对端应答不是 TLS 记录"}), "TLS 握手失败：对端应答不是 TLS 记录");
}

TEST(Registration, PayloadAndResult) {
  Config c = complete();
  c.clientID = "0123456789abcdef";
  EXPECT_EQ(registerPayload(c),
            R"({"id":"0123456789abcdef","mappings":[{"remote":7000,"local":"127.0.0.1:3389","desc":"远程桌面"}]})");
  RegisterResult r;
  std::string err;
  // The unknown key "x" is ignored and an absent "failed" list reads as empty.
  ASSERT_TRUE(decodeRegisterResult(R"({"bound":[{"remote":1,"local":"a","desc":""}],"x":1})", &r, &err));
  EXPECT_EQ(r.bound.size(), 1u);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_FALSE(decodeRegisterResult(R"({"failed":[{"remote":"x"}]})", &r, &err));
  EXPECT_FALSE(decodeRegisterResult("[", &r, &err));
}

}  // namespace
}  // namespace hx::tunnel
