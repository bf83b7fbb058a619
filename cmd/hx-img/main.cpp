// Process entry of hx-img.exe: the start its record describes, the control
// channel's line and the greeting in the window's log, then the window.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/entry.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::img {
namespace {

int imgMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.say = uiLog;
  h.run = [](const Started&) {
    uiLog(Format("禾岫图片压缩 v%s 就绪", kVersion));
    runWindow();
    return 0;
  };
  return startProgram(ids::hxImg, h, args);
}

}  // namespace
}  // namespace hx::img

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxImg.exe); }, hx::img::imgMain);
}
