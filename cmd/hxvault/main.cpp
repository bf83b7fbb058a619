// Process entry of hxvault.exe: with `ai` first one machine command;
// otherwise the log, the control channel and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::vault {
namespace {

int vaultMain(const std::vector<std::string>& args) {
  const ProgramId& me = ids::hxVault;
  FlagSet fs(me.exe);
  int64_t* port = fs.Int("port", me.defaultPort, "AI 通道端口");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP 通道（AI 接口）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  std::vector<std::string> rest = fs.Args();
  if (!rest.empty() && rest[0] == "ai") return aiMain(std::vector<std::string>(rest.begin() + 1, rest.end()));

  std::string dir = exeDir();
  std::string logPath = dir.empty() ? "hxvault.log" : dir + (dir.back() == '\\' ? "" : "\\") + "hxvault.log";
  LogToFile(logPath);
  logInfo("禾岫保险箱 v%s  (%s/%s)", kVersion, "windows", "amd64");
  if (*noHTTP) {
    logInfo("HTTP 通道已关闭（--no-http），AI 接口不可用");
  } else {
    ChannelStart c;
    c.port = int(*port);
    c.announce = "AI 通道: http://%s";
    c.failPrefix = "HTTP 服务失败";
    int p = int(*port);
    c.routes = [p](http::Server& s) { registerRoutes(s, p); };
    startChannel(c);
  }
  std::string err;
  if (!runUI(&err)) {
    logInfo("界面初始化失败: %s", err);
    return 1;
  }
  logInfo("禾岫保险箱已退出");
  return 0;
}

}  // namespace
}  // namespace hx::vault

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start("hxvault"); }, hx::vault::vaultMain);
}
