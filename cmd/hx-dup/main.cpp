// Process entry of hx-dup.exe: the start its record describes, with the log
// turned to the window and the last scan loaded before the control channel.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::dup {
namespace {

int dupMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = [](http::Server& s, int port) { registerRoutes(s, store(), port); };
  h.before = [](const Started&) {
    // Every line of this process goes to the window's log, as the message
    // alone (the window has no room for the date).
    LogMessagesTo([](std::string_view msg) { uiLog(std::string(msg)); });
    store().loadScan();
    return 0;
  };
  h.run = [](const Started&) {
    logInfo("禾岫查重 v%s 就绪", kVersion);
    logInfo("提示：点右上角 × 不退出，仅隐藏到托盘；托盘图标右键可退出。");
    runWindow();
    return 0;
  };
  return startProgram(ids::hxDup, h, args);
}

}  // namespace
}  // namespace hx::dup

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxDup.exe); }, hx::dup::dupMain);
}
