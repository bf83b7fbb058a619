// Process entry of hxsend.exe: the start its record describes; with `ai`
// first (after the flags) one machine command and nothing else; otherwise
// settings, log, discovery, the transfer service and the window.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "service.h"
#include "store.h"
#include "window.h"

namespace hx::send {
namespace {

// What the transfer service works with, for the life of the process (the
// discovery thread and the service's handlers hold on to it).
struct Parts {
  Book book;
  Inbox inbox;
  std::unique_ptr<Discovery> disc;
  Service svc;
};
Parts& parts() {
  static Parts p;
  return p;
}

int runSend(const std::shared_ptr<Settings>& settings, const std::string& name, const std::string& dir, int port,
            const Started& s) {
  if (!name.empty()) settings->SetName(name);
  if (!dir.empty()) settings->SetDir(dir);
  // The run's port never reaches the file: later saves (a new name over the
  // channel) write the port the file had.
  if (port > 0) settings->SetHTTPPort(port);
  Config c = settings->Get();
  if (std::string e = makeDirs(c.saveDir, DirWords{}); !e.empty()) logInfo("创建保存目录失败: %s", e);
  std::string logPath = exeDir().empty() ? "hxsend.log" : joinPath(exeDir(), "hxsend.log");
  (void)LogToFile(logPath);  // without its file the log stays on standard error
  logInfo("禾岫互传 v%s  设备「%s」(%s/%s)", kVersion, logSafe(c.deviceName), "windows", "amd64");

  Parts& w = parts();
  w.disc = std::make_unique<Discovery>(settings, &w.book);
  w.svc.settings = settings;
  w.svc.book = &w.book;
  w.svc.inbox = &w.inbox;
  std::thread([&w] { w.disc->Run(); }).detach();
  s.serveOn(c.httpPort);
  if (std::string e = runUI(settings, &w.book, &w.inbox, w.disc.get()); !e.empty()) {
    logInfo("界面初始化失败: %s", e);
    return 1;
  }
  logInfo("禾岫互传已退出");
  return 0;
}

int sendMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  auto name = std::make_shared<std::string*>(), dir = std::make_shared<std::string*>();
  h.flags = [name, dir](FlagSet& fs) {
    *name = fs.String("name", "", "设备显示名");
    *dir = fs.String("dir", "", "接收文件保存目录");
  };
  auto settings = std::make_shared<std::shared_ptr<Settings>>();
  auto fromFile = std::make_shared<bool>(false);
  auto load = [settings] {
    if (*settings) return;
    std::string path = configPath();
    *settings = std::make_shared<Settings>(loadConfig(path), path);
  };
  h.savedPort = [load, settings, fromFile] {
    load();
    *fromFile = true;
    return (*settings)->Get().httpPort;
  };
  // One copy per settings file (beside the program): each writes the whole
  // file from what it holds, so a second one would undo the first one's
  // name or folder.
  h.guardKey = [] { return fileGuardKey(configPath()); };
  // The service is started here, after the log and the greeting.
  h.windowServes = true;
  h.routes = [](http::Server& srv, int) { registerRoutes(srv, parts().svc); };
  h.run = [load, settings, fromFile, name, dir](const Started& s) {
    load();
    return runSend(*settings, **name, **dir, *fromFile ? 0 : s.port, s);
  };
  return startProgram(ids::hxsend, h, args);
}

}  // namespace
}  // namespace hx::send

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxsend.exe); }, hx::send::sendMain);
}
