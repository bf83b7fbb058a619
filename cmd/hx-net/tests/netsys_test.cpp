// The settings file, the folders and the daily log on a real file system:
// the variables are pointed at a temporary folder for each test.
#include <gtest/gtest.h>
#include <windows.h>

#include "frame/file.h"
#include "api.h"
#include "frame/tests/testdir.h"
#include "netsys.h"

namespace hx::net {
namespace {

struct EnvGuard {
  const wchar_t* name;
  explicit EnvGuard(const wchar_t* n, const std::string& v) : name(n) { SetEnvironmentVariableW(n, Widen(v).c_str()); }
  ~EnvGuard() { SetEnvironmentVariableW(name, nullptr); }
};

std::string readAll(const std::string& path) {
  std::string s;
  (void)ReadFileBytes(path, &s);  // a missing file reads as empty
  return s;
}

TEST(Settings, FoldersFollowTheVariables) {
  testing::TempDir d;
  EnvGuard a(L"APPDATA", "  " + d.str() + " ");
  EnvGuard l(L"LOCALAPPDATA", d.str());
  EXPECT_EQ(dataDir(), d.str() + "\\Hexiu\\HxNet");
  EXPECT_EQ(configPath(), d.str() + "\\Hexiu\\HxNet\\config.json");
  EXPECT_EQ(logDir(), d.str() + "\\Hexiu\\HxNet\\logs");
  EnvGuard blank(L"APPDATA", "   ");
  EXPECT_NE(dataDir().substr(0, 3), "   ");
}

TEST(Settings, SaveLoadAndKeepAnUnreadableFile) {
  testing::TempDir d;
  EnvGuard a(L"APPDATA", d.str());
  EnvGuard l(L"LOCALAPPDATA", d.str());
  Config c = defaultConfig(30000);
  c.LastTarget = "a&b";
  ASSERT_FALSE(saveConfig(c));
  EXPECT_EQ(readAll(configPath()), encodeConfig(c));
  EXPECT_EQ(loadConfig(28820).LastTarget, "a&b");
  EXPECT_EQ(loadConfig(28820).APIPort, 30000);

  // A file that does not decode gives the defaults, and the next save keeps
  // the old bytes beside it instead of losing them.
  const std::string bad = "{\"api_port\":\"x\",\"last_target\":\"kept\"}";
  ASSERT_TRUE(WriteFileAtomic(configPath(), bad));
  Config loaded = loadConfig(28820);
  EXPECT_EQ(encodeConfig(loaded), encodeConfig(defaultConfig(28820)));
  ASSERT_FALSE(saveConfig(loaded));
  EXPECT_EQ(readAll(configPath() + ".bad"), bad);
  EXPECT_EQ(readAll(configPath()), encodeConfig(loaded));
  std::string log = readAll(logDir() + "\\hxnet-" + dayStamp(localNow()) + ".log");
  EXPECT_NE(log.find(" [WARN] 配置文件解析失败，已使用默认配置："), std::string::npos) << log;
  closeLog();  // the folder goes with the test
}

TEST(Settings, ARememberedChangeIsKeptAndItsFailedSaveLogged) {
  testing::TempDir d;
  ASSERT_TRUE(WriteFileAtomic(d.str() + "\\a-file", ""));
  EnvGuard a(L"APPDATA", d.str() + "\\a-file");  // the settings folder cannot be made
  EnvGuard l(L"LOCALAPPDATA", d.str());
  rememberConfig([](Config& c) { c.LastTarget = "kept.example"; });
  EXPECT_EQ(currentConfig().LastTarget, "kept.example");
  std::string log = readAll(logDir() + "\\hxnet-" + dayStamp(localNow()) + ".log");
  EXPECT_NE(log.find(" [WARN] 保存配置失败："), std::string::npos) << log;
  closeLog();
}

TEST(Log, LinesGoToTheDaysFile) {
  testing::TempDir d;
  EnvGuard l(L"LOCALAPPDATA", d.str() + "\\fresh");
  logf("AUDIT", "行 %d of %s", 7, "x");
  std::string log = readAll(d.str() + "\\fresh\\Hexiu\\HxNet\\logs\\hxnet-" + dayStamp(localNow()) + ".log");
  ASSERT_GE(log.size(), 20u);
  EXPECT_EQ(log.substr(19), " [AUDIT] 行 7 of x\n");
  EXPECT_EQ(log[4], '-');
  EXPECT_EQ(log[10], ' ');
  closeLog();
}

}  // namespace
}  // namespace hx::net
