// Process entry of hx-pdf.exe: the start its record describes, the control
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

namespace hx::pdf {
namespace {

int pdfMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.say = [](const std::string& line) { uiLog(line); };
  h.run = [](const Started&) {
    uiLog(Format("禾岫PDF v%s 就绪", kVersion));
    return runWindow();
  };
  return startProgram(ids::hxPdf, h, args);
}

}  // namespace
}  // namespace hx::pdf

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxPdf.exe); }, hx::pdf::pdfMain);
}
