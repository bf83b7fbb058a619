// Process entry of hxsend.exe: with `ai` first one machine command and
// nothing else; otherwise settings, log, discovery, the transfer service and
// the window.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "service.h"
#include "store.h"
#include "win.h"

namespace hx::send {
namespace {

int sendMain(const std::vector<std::string>& args) {
  FlagSet fs("hxsend");
  int64_t* port = fs.Int("port", 0, "收发服务端口（默认 28891）");
  std::string* name = fs.String("name", "", "设备显示名");
  std::string* dir = fs.String("dir", "", "接收文件保存目录");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP 通道（收发服务与 AI 接口）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  if (!fs.Args().empty() && fs.Args()[0] == "ai") {
    aiStdoutSetup();
    return runAI(std::vector<std::string>(fs.Args().begin() + 1, fs.Args().end()));
  }
  std::string path = configPath();
  auto settings = std::make_shared<Settings>(loadConfig(path), path);
  if (!name->empty()) settings->SetName(*name);
  if (!dir->empty()) settings->SetDir(*dir);
  // The run's port never reaches the file: later saves (a new name over the
  // channel) write the port the file had.
  if (*port > 0) settings->SetHTTPPort(int(*port));
  Config c = settings->Get();
  if (std::string e = makeDirs(c.saveDir); !e.empty()) logInfo("创建保存目录失败: %s", e);
  std::string logPath = exeDir().empty() ? "hxsend.log" : joinPath(exeDir(), "hxsend.log");
  LogToFile(logPath);
  logInfo("禾岫互传 v%s  设备「%s」(%s/%s)", kVersion, logSafe(c.deviceName), "windows", "amd64");

  static Book book;
  static Inbox inbox;
  static Discovery disc(settings, &book);
  static Service svc;
  svc.settings = settings;
  svc.book = &book;
  svc.inbox = &inbox;
  std::thread([] { disc.Run(); }).detach();
  if (*noHTTP) {
    logInfo("HTTP 通道已关闭（--no-http），收发与 AI 接口不可用");
  } else {
    int p = c.httpPort;
    std::thread([p] {
      logInfo("收发服务: http://0.0.0.0:%d", p);
      static http::Server server(serviceOptions(p));
      registerRoutes(server, svc);
      std::string err;
      if (p < 1 || p > 65535 || !server.Listen(&err)) {
        logInfo("HTTP 服务失败: %s", err.empty() ? Format("listen tcp :%d: invalid port", p) : err);
        return;
      }
      server.Serve();
    }).detach();
  }
  if (std::string e = runUI(settings, &book, &inbox, &disc); !e.empty()) {
    logInfo("界面初始化失败: %s", e);
    return 1;
  }
  logInfo("禾岫互传已退出");
  return 0;
}

}  // namespace
}  // namespace hx::send

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hxsend"); }, hx::send::sendMain);
}
