// Process entry of hx-tool.exe: the start its record describes, then the
// window, which starts the control channel once it stands.
#include <windows.h>

#include <string>
#include <vector>

#include "channel.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::tool {
namespace {

int toolMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.windowServes = true;
  h.run = [](const Started& s) {
    logInfo("禾岫工具箱 v%s  目录: %s", kVersion, dataDirOr(""));
    runUI(s.port, s.http, s.serve);
    logInfo("禾岫工具箱已退出");
    return 0;
  };
  return startProgram(ids::hxTool, h, args);
}

}  // namespace
}  // namespace hx::tool

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::tool::kExeName); }, hx::tool::toolMain);
}
