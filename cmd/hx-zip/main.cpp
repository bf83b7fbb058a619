// Process entry of hx-zip.exe: the start its record describes, the control
// channel's line and the greeting in the window's log, then the window.
#include <windows.h>

#include <string>
#include <vector>

#include "channel.h"
#include "frame/entry.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::arch {
namespace {

int zipMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.say = uiLog;
  h.run = [](const Started&) {
    uiLog(Format("禾岫压缩 v%s 就绪", kVersion));
    runWindow();
    return 0;
  };
  return startProgram(ids::hxZip, h, args);
}

}  // namespace
}  // namespace hx::arch

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxZip.exe); }, hx::arch::zipMain);
}
