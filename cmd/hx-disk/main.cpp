// Process entry of hx-disk.exe: the start its record describes; `ai schema`,
// the journal export, the candidate listing and the headless scan end the
// process before any channel or window; otherwise the control channel starts
// on a thread of its own and the window runs on the main thread.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "settings.h"
#include "walk.h"
#include "window.h"

namespace hx::disk {
namespace {

int diskMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  OneShotFlags oneShot;
  bool* hidden = nullptr;
  auto cfg = std::make_shared<Config>();
  h.flags = [&oneShot, &hidden, cfg](FlagSet& fs) {
    // Tests and portable set-ups name the one recycle-bin folder to read.
    setRecycleRootOverride(envOr("HX_DISK_RECYCLE_ROOT", ""));
    *cfg = loadConfig();
    oneShot = addOneShotFlags(fs);
    hidden = fs.Bool("hidden", false, "启动到托盘，不显示主窗口");
  };
  h.savedPort = [cfg] { return cfg->APIPort; };
  h.routes = registerRoutes;
  h.say = [](const std::string& line) { logLine(line); };
  // One window per settings folder: each copy writes its whole settings
  // from what it holds, so a second one would undo the first one's changes.
  // The export, the listing and the headless scan write no settings and run
  // beside it.
  h.guardKey = [] { return folderGuardKey(dataDir()); };
  h.guarded = [&oneShot] { return !isOneShot(oneShot); };
  // The export, the listing and the headless scan end before any channel.
  h.windowServes = true;
  h.run = [&oneShot, &hidden](const Started& s) {
    if (isOneShot(oneShot)) return runOneShot(oneShot);
    s.serve();
    logf("禾岫空间管家 v%s 启动（port=%d，hidden=%v）", kVersion, s.port, *hidden);
    runWindow(*hidden, s.port);
    return 0;
  };
  return startProgram(ids::hxDisk, h, args);
}

}  // namespace
}  // namespace hx::disk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxDisk.exe); }, hx::disk::diskMain);
}
