// Process entry of hxexport.exe: the start its record describes, then the
// window, which starts the control channel.
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "service.h"
#include "window.h"

namespace hx::xport {
namespace {

int exportMain(const std::vector<std::string>& args) {
  std::string* open = nullptr;
  ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](FlagSet& fs) { open = fs.String("open", "", "启动时加载的 Markdown 文件"); };
  h.windowServes = true;
  h.routes = [](http::Server& srv, int port) { registerRoutes(srv, realDeps(), port); };
  h.run = [&](const Started& s) {
    logInfo("禾岫导出 v%s", kVersion);
    if (Error err = runUI(s.port, s.serve, std::string(TrimSpace(*open)))) {
      logInfo("%v", err);
      return 1;
    }
    logInfo("禾岫导出已退出");
    return 0;
  };
  return startProgram(ids::hxexport, h, args);
}

}  // namespace
}  // namespace hx::xport

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxexport.exe); }, hx::xport::exportMain);
}
