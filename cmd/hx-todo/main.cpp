// Process entry of hx-todo.exe: the start its record describes (with `ai`
// first one machine command; one copy per data folder, a second start shows
// the first one's manager), its own log, the data folder, then the windows.
#include <windows.h>

#include <exception>

#include "app.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "start.h"

namespace hx::todo {
namespace {

int todoMain(const std::vector<std::string>& args) {
  std::string* dataFlag = nullptr;
  bool* fast = nullptr;
  ProgramHooks h;
  h.ai = [](const std::vector<std::string>& words) { return aiMain(words, liveAiIO()); };
  h.flags = [&](FlagSet& fs) {
    dataFlag = fs.String("data", "", "数据目录（默认 %APPDATA%\\Hexiu\\HxTodo，存放 todos.json / pet.json）");
    fast = fs.Bool("debug-fast", false, "调试：饥饿周期从 3 小时缩到 10 秒，便于真测");
  };
  h.openLog = openTodoLog;
  // One copy per data folder: each copy writes the whole store from what it
  // holds, so a second one would lose what the first adds. A second start
  // shows the first one's manager and leaves.
  h.guardKey = [&] { return folderGuardKey(dataFolder(*dataFlag)); };
  h.onOther = [&] {
    setShowEvent(std::string(ids::hxTodo.showEvent) + "-" + folderGuardKey(dataFolder(*dataFlag)));
    logInfo("已有一个禾岫宠物待办在使用该数据目录，已打开它的管理窗口");
  };
  h.routes = addTodoRoutes;
  h.windowServes = true;
  h.run = [&](const Started& s) {
    if (int code = openData(*dataFlag, *fast); code != 0) return code;
    runUI(s.serve, s.showEvent);
    logInfo("禾岫宠物待办已退出");
    return 0;
  };
  try {
    return startProgram(ids::hxTodo, h, args);
  } catch (const std::exception& e) {
    sayEnd("异常退出: " + std::string(e.what()));
  } catch (...) {
    sayEnd("异常退出: unknown exception");
  }
  return 2;
}

}  // namespace
}  // namespace hx::todo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start("hx-todo"); }, hx::todo::todoMain);
}
