// Process entry of hxrename.exe: the start its record describes, the log
// beside the program, then the window, which reads the port text and starts
// the control channel.
#include <windows.h>

#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::ren {
namespace {

int renameMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.windowServes = true;
  h.routes = [](http::Server& srv, int port) { registerRoutes(srv, port); };
  h.run = [](const Started& s) {
    std::string dir = exeDir();
    if (dir.empty() || !LogToFile(dir + "\\hxrename.log")) LogToStderr();
    logInfo("禾岫重命名 v%s 启动（HTTP:%v 端口:%s）", kVersion, s.http, s.portText);
    if (Error err = runUI(s.serve)) {
      logInfo("界面初始化失败: %v", err);
      return 1;
    }
    logInfo("禾岫重命名已退出");
    return 0;
  };
  return startProgram(ids::hxrename, h, args);
}

}  // namespace
}  // namespace hx::ren

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxrename.exe); }, hx::ren::renameMain);
}
