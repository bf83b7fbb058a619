// Process entry of hxsalary.exe: the start its record describes (the
// single-instance guard with its show event, the fixed port), the engine,
// then the window, which starts the control channel once its tray icon is in.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "engine.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::salary {
namespace {

const ProgramId& me = ids::hxsalary;

int salaryMain(const std::vector<std::string>& args) {
  // The engine lives as long as the process: its ticker and the channel's
  // threads use it until the process ends.
  static std::unique_ptr<Engine> eng;
  bool* hidden = nullptr;
  ProgramHooks h;
  h.flags = [&](FlagSet& fs) { hidden = fs.Bool("hidden", false, "静默启动：不显示主窗（引擎与托盘照常运行）"); };
  h.onOther = [] {
    if (summonByShowEvent(me)) return;
    if (HWND w = FindWindowW(Widen(me.windowClass).c_str(), nullptr)) {
      ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    }
    MessageBoxW(nullptr, L"veru已在运行。\n\n已为您切换到正在运行的实例（托盘图标可随时打开）。", L"veru",
                MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  };
  h.routes = [](http::Server& s, int) { registerRoutes(s, *eng); };
  h.windowServes = true;
  h.run = [&](const Started& s) {
    std::string dir = dataDirOr("");
    eng = std::make_unique<Engine>();
    eng->init(dir);
    eng->startTicking();
    runWindow(*eng, *hidden, s.showEvent, [&] {
      s.serve();
      logInfo("veru已启动  数据目录: %s", dir);
    });
    logInfo("veru已退出");
    return 0;
  };
  return startProgram(me, h, args);
}

}  // namespace
}  // namespace hx::salary

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The ticker and the channel's threads end with the process.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxsalary.exe); }, hx::salary::salaryMain);
}
