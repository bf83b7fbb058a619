// Process entry of hx-dl.exe: the start its record describes (the `ai`
// command after the flags; one copy per data folder, a second start shows
// the first one's window), the log in the data folder, the manager, the
// control channel and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "fsops.h"
#include "actions.h"
#include "httpapi.h"
#include "hxui/startup.h"
#include "task.h"
#include "window.h"

namespace hx::dl {
namespace {

const ProgramId& me = ids::hxDl;

std::string appDataDir() {
  wchar_t buf[2048];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 2048);
  if (n == 0 || n >= 2048) return "HexiuDl";
  return joinPath(Narrow(std::wstring_view(buf, n)), "HexiuDl");
}

int dlMain(const std::vector<std::string>& args) {
  std::string* dirFlag = nullptr;
  int64_t* jobs = nullptr;
  std::string dir;
  ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](FlagSet& fs) {
    dirFlag = fs.String("dir", "", "数据目录（默认 %APPDATA%\\HexiuDl）");
    jobs = fs.Int("jobs", 3, "同时下载的任务数（队列调度）");
  };
  h.before = [&](const Started&) {
    dir = dirFlag->empty() ? appDataDir() : *dirFlag;
    if (std::string e = makeFolder(dir); !e.empty()) {
      logInfo("无法创建数据目录 %s: %s", dir, e);
      return 1;
    }
    return 0;
  };
  h.guardKey = [&] { return folderGuardKey(dir); };
  h.onOther = [&] { setShowEvent(std::string(me.showEvent) + "-" + folderGuardKey(dir)); };
  h.routes = [](http::Server& s, int port) { registerRoutes(s, *theManager(), port); };
  // The channel's lines go to the data folder's log, opened first.
  h.windowServes = true;
  h.run = [&](const Started& s) {
    std::string lerr;
    (void)LogToFile(joinPath(dir, "hx-dl.log"), &lerr);  // without its file the log stays on standard error
    int n = int(*jobs < 1 ? 1 : *jobs > 16 ? 16 : *jobs);
    ManagerOptions mo;
    mo.dir = dir;
    mo.maxJobs = n;
    mo.onChange = tasksChanged;
    static Manager* mgr = new Manager(mo);  // lives until the process ends
    setTheManager(mgr);
    mgr->Start();
    bool channel = s.serve();
    logInfo("禾岫下载器 v%s  数据目录: %s  并发: %d", kVersion, dir, n);
    return runUI(*mgr, s.port, channel, HANDLE(s.showEvent));
  };
  return startProgram(me, h, args);
}

}  // namespace
}  // namespace hx::dl

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxDl.exe); }, hx::dl::dlMain);
}
