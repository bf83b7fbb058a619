// Process entry of hx-shred.exe: the start its record describes (a port
// that does not read as one ends it), the greeting, the control channel on a
// thread of its own and the window on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "channel.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::shred {
namespace {

int shredMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.before = [](const Started&) {
    logInfo("禾岫文件粉碎 v%s 启动", kVersion);
    return 0;
  };
  h.run = [](const Started& s) {
    runWindow(s.port, !s.http);
    return 0;
  };
  return startProgram(ids::hxShred, h, args);
}

}  // namespace
}  // namespace hx::shred

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxShred.exe); }, hx::shred::shredMain);
}
