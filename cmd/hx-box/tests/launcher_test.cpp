#include "cmd/hx-box/launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "frame/tests/testdir.h"
#include "frame/text.h"

namespace hx::box {
namespace {

using testing::TempDir;

std::string testbinDir() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return dirOf(hx::Narrow(buf));
}

struct Fixture {
  TempDir root;
  std::vector<std::string> logs;
  std::vector<bool> yields;  // keepMiniPanel of each yield
  Launcher launcher{Launcher::Config{[this] { return root.str(); }, [this](const std::string& s) { logs.push_back(s); },
                                     [this](bool keepMiniPanel) { yields.push_back(keepMiniPanel); }, nullptr,
                                     [] { return int64_t(std::time(nullptr)); }}};
  // The fake tool under a catalogue name, with its window class beside it.
  void install(const std::string& exe, const std::string& cls) {
    ASSERT_TRUE(CopyFileW(hx::Widen(joinPath(testbinDir(), "fake-tool.exe")).c_str(), hx::Widen(root.file(exe)).c_str(),
                          FALSE));
    root.write(exe.substr(0, exe.size() - 4) + ".class", cls);
  }
};

bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int i = 0; i < ms / 50; ++i) {
    if (cond()) return true;
    Sleep(50);
  }
  return cond();
}

// The running dots follow every tool's class through a watch: it must see
// what a look-up of each class sees, a hidden window too, and nothing that is
// gone, for a window of this process and for one of another.
TEST(Launcher, WatchSeesWhatALookUpSees) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HexiuLauncherWalkTest";
  ASSERT_TRUE(RegisterClassW(&wc));
  RunWatch watch({"HexiuLauncherWalkTest", "HexiuNoSuchWindowHere", "HexiuClipTestW"});
  EXPECT_FALSE(watch.Round()["HexiuLauncherWalkTest"]);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(isToolRunning("HexiuLauncherWalkTest"));
  auto now = watch.Round();
  EXPECT_TRUE(now["HexiuLauncherWalkTest"]);
  EXPECT_FALSE(now["HexiuNoSuchWindowHere"]);
  EXPECT_FALSE(now["HexiuClipTestW"]);
  DestroyWindow(h);
  EXPECT_FALSE(isToolRunning("HexiuLauncherWalkTest"));
  EXPECT_FALSE(watch.Round()["HexiuLauncherWalkTest"]);

  // Another process's window: seen once it is there, gone once its process ends.
  Fixture f;
  f.install("hxclip.exe", "HexiuClipTestW");
  ASSERT_EQ(f.launcher.startToolProc(*toolByID("clip")), "");
  ASSERT_TRUE(waitFor([&] { return watch.Round()["HexiuClipTestW"]; }));
  EXPECT_TRUE(watch.Round()["HexiuClipTestW"]);
  f.launcher.killToolChildren();
  EXPECT_FALSE(isToolRunning("HexiuClipTestW"));
  EXPECT_TRUE(waitFor([&] { return !watch.Round()["HexiuClipTestW"]; }, 2000));
}

TEST(Launcher, StartsHiddenAndEndsOnlyWhatItStartedAtExit) {
  Fixture f;
  f.install("hxclip.exe", "HexiuClipTestA");
  f.launcher.killToolChildren();  // nothing started: nothing logged
  EXPECT_TRUE(f.logs.empty());

  ASSERT_EQ(f.launcher.startToolProc(*toolByID("clip")), "");
  ASSERT_TRUE(waitFor([] { return isToolRunning("HexiuClipTestA"); }));
  HWND w = FindWindowW(L"HexiuClipTestA", nullptr);
  EXPECT_FALSE(IsWindowVisible(w));  // started with -hidden
  EXPECT_NE(f.root.read("hxclip.started").find("| -hidden"), std::string::npos);

  f.launcher.killToolChildren();
  EXPECT_FALSE(isToolRunning("HexiuClipTestA"));
  ASSERT_FALSE(f.logs.empty());
  EXPECT_EQ(f.logs.back(), "退出清理：已结束 1 个工具进程，无残留");
  EXPECT_EQ(f.launcher.startedCount(), 0u);
}

TEST(Launcher, LaunchOpensSummonsAndExits) {
  Fixture f;
  f.install("hx-diff.exe", "HexiuDiffMainWnd");
  // A failure is the outcome's flag, whatever its text says.
  struct Case {
    const char* id;
    std::string text;
    bool failed;
  } cases[] = {
      {"nope", "未知工具（注册表缺少 id：nope）", true},
      {"pass", "密码库 无法启动：未构建：缺少 hx-pass.exe（请先在对应仓库执行 build.ps1，或把 exe 放进工具根目录）",
       true},
      {"diff", "禾岫文本比对 已打开", false},
      {"diff", "禾岫文本比对 已唤起", false},
  };
  for (const Case& c : cases) {
    LaunchOutcome o = f.launcher.launchTool(c.id);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.failed, c.failed) << c.text;
  }
  EXPECT_TRUE(IsWindowVisible(FindWindowW(L"HexiuDiffMainWnd", nullptr)));
  EXPECT_EQ(f.launcher.startedCount(), 1u);
  // Only a launch that goes ahead yields; one from the mini panel keeps it open.
  EXPECT_EQ(f.yields, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.launcher.launchTool("diff", true).text, "禾岫文本比对 已唤起");
  EXPECT_EQ(f.yields, (std::vector<bool>{false, false, true}));

  auto [ok, text] = f.launcher.exitToolProcess(*toolByID("diff"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "禾岫文本比对 已退出");
  EXPECT_FALSE(isToolRunning("HexiuDiffMainWnd"));
  EXPECT_EQ(f.launcher.exitToolProcess(*toolByID("diff")).second, "禾岫文本比对 当前未运行，无需退出");
  EXPECT_EQ(f.launcher.exitToolProcess(*toolByID("icogen")).second, "图标生成器 未登记窗口类名，无法定位进程");
  EXPECT_EQ(f.launcher.exitToolProcess(*toolByID("site")).second, "禾岫站点 由浏览器外部打开，无需退出");
  // The process ended elsewhere keeps its place; the exit finds it gone.
  f.launcher.killToolChildren();
  EXPECT_EQ(f.logs.back(), "退出清理：已结束 1 个工具进程，无残留");
}

TEST(Launcher, ExternalPageMissing) {
  Fixture f;
  std::string page = f.root.file("hx-site\\index.html");
  LaunchOutcome o = f.launcher.launchTool("site");
  EXPECT_EQ(o.text, "禾岫站点 无法打开：站点文件缺失：" + page + "（请把 hx-site\\index.html 放到工具根目录）");
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(f.logs.back(), "打开 禾岫站点 失败：站点文件缺失 " + page);
}

TEST(Launcher, QuotesArgumentsByTheCommandLineRules) {
  EXPECT_EQ(quoteArg("plain"), "plain");
  EXPECT_EQ(quoteArg(""), "\"\"");
  EXPECT_EQ(quoteArg("a b"), "\"a b\"");
  EXPECT_EQ(quoteArg("C:\\tools root\\"), "\"C:\\tools root\\\\\"");
  EXPECT_EQ(quoteArg("say \"hi\""), "\"say \\\"hi\\\"\"");
}

}  // namespace
}  // namespace hx::box
