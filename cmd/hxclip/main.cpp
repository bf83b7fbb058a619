// Process entry of hxclip.exe: the start its record describes (the `ai`
// command after the flags, the single-instance guard), the store, the log
// beside the program and the clipboard watcher, then the control channel and
// the popup window.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "store.h"
#include "watch.h"
#include "window.h"

namespace hx::clip {
namespace {

int clipMain(const std::vector<std::string>& args) {
  // The store, the watcher and the window's address live as long as the
  // process: the channel's and the watcher's threads use them until it ends.
  static std::unique_ptr<Store> st;
  static std::atomic<void*> hwndWord{nullptr};
  static Watcher watcher;
  std::string* dir = nullptr;
  bool* hidden = nullptr;
  ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](FlagSet& fs) {
    dir = fs.String("dir", "", "数据目录（默认 %APPDATA%\\HexiuClip）");
    hidden = fs.Bool("hidden", false, "启动不显示弹窗（工具箱静默拉起用）");
  };
  h.routes = [](http::Server& s, int port) { registerRoutes(s, *st, port); };
  // The channel serves the store, so it starts once the store is open.
  h.windowServes = true;
  h.run = [&](const Started& s) {
    std::string dataDir = dir->empty() ? defaultDataDir() : *dir;
    st = std::make_unique<Store>(dataDir);
    std::string ed = exeDir();
    if (!ed.empty()) {
      std::string sep = (ed.back() == '\\' || ed.back() == '/') ? "" : "\\";
      (void)LogToFile(ed + sep + "hx-clip.log");  // without its file the log stays on standard error
    }
    logInfo("禾岫剪贴板 v%s  数据目录: %s", kVersion, dataDir);
    watcher.st = st.get();
    watcher.notifyWindow = &hwndWord;
    std::thread([] { watcher.watchLoop(); }).detach();
    s.serve();
    if (Error err = runUI(*st, hwndWord, *hidden)) {
      logInfo("界面初始化失败: %v", err);
      return 1;
    }
    logInfo("禾岫剪贴板已退出");
    return 0;
  };
  return startProgram(ids::hxclip, h, args);
}

}  // namespace
}  // namespace hx::clip

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxclip.exe); }, hx::clip::clipMain);
}
