// Process entry of hx-diff.exe: the start its record describes, the control
// channel's state shown in the window's line, then the window.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/entry.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::diff {
namespace {

int diffMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = [](http::Server& s, int) { registerRoutes(s); };
  h.say = setHTTPInfo;
  h.run = [](const Started&) {
    runWindow();
    return 0;
  };
  return startProgram(ids::hxDiff, h, args);
}

}  // namespace
}  // namespace hx::diff

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxDiff.exe); }, hx::diff::diffMain);
}
