// Process entry of hxvault.exe: the start its record describes (the `ai`
// command after the flags), the log beside the program, the control channel
// and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::vault {
namespace {

int vaultMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  h.routes = registerRoutes;
  h.before = [](const Started&) {
    std::string dir = exeDir();
    std::string logPath = dir.empty() ? "hxvault.log" : dir + (dir.back() == '\\' ? "" : "\\") + "hxvault.log";
    (void)LogToFile(logPath);  // without its file the log stays on standard error
    logInfo("禾岫保险箱 v%s  (%s/%s)", kVersion, "windows", "amd64");
    return 0;
  };
  h.run = [](const Started&) {
    std::string err;
    if (!runUI(&err)) {
      logInfo("界面初始化失败: %s", err);
      return 1;
    }
    logInfo("禾岫保险箱已退出");
    return 0;
  };
  return startProgram(ids::hxVault, h, args);
}

}  // namespace
}  // namespace hx::vault

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxVault.exe); }, hx::vault::vaultMain);
}
