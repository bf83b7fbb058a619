// Process entry of hx-ocr.exe: the log, the settings, the flags, then the
// one-shot headless run, or the control channel and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "config.h"
#include "fake.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"
#include "winocr/ocr.h"

namespace hx::ocr {
namespace {

int ocrMain(const std::vector<std::string>& args) {
  std::string* shotDir = nullptr;
  HeadlessFlags headless;
  ProgramHooks h;
  h.flags = [&](FlagSet& fs) {
    // The log and the settings come before the flags are read.
    initLog();
    // Wine has no Windows Runtime OCR: tests name a stand-in engine here.
    if (std::string fake = envOr("HX_OCR_FAKE_ENGINE", ""); !fake.empty()) {
      std::string err;
      if (auto b = fakeBackend(fake, &err)) setBackend(std::move(b));
      else LogLine("替身 OCR 引擎无法读取：" + err);
    }
    loadConfig();
    headless = addHeadlessFlags(fs);
    shotDir = fs.String("shot-dir", "", "hx-shot 截图目录（自定义）");
  };
  ChannelHooks hooks;
  hooks.outcome = [](const Recognition& r, const std::string& source, const std::string& path) {
    postOutcome(r, "", -1, source, path, r.Width, r.Height);
  };
  hooks.settingsChanged = settingsChanged;
  h.routes = [&hooks](http::Server& s, int port) { registerRoutes(s, port, hooks); };
  // A headless run ends before the channel starts.
  h.windowServes = true;
  h.run = [&](const Started& s) {
    if (!shotDir->empty()) {
      appConfig c = getConfig();
      c.shot_dir = *shotDir;
      if (std::string e = updateConfig(c); !e.empty()) LogLine("保存截图目录失败：" + e);
    }
    if (*headless.on) return runHeadless(headless, s.words);
    s.serve();
    runWindow(s.port);
    return 0;
  };
  return startProgram(ids::hxOcr, h, args);
}

}  // namespace
}  // namespace hx::ocr

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start("hx-ocr"); }, hx::ocr::ocrMain);
}
