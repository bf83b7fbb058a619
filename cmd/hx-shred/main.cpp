// Process entry of hx-shred.exe: with `ai` first one machine command,
// otherwise the flags, the control channel on a thread of its own and the
// window on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "channel.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::shred {
namespace {

int shredMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  FlagSet fs(ids::hxShred.exe);
  std::string* portFlag = fs.String("port", "", "HTTP 监听端口（默认 9780，可被环境变量 HX_SHRED_PORT 覆盖）");
  bool* noHTTP = fs.Bool("no-http", false, "关闭内置 HTTP AI 控制通道");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.ExitCode();
  }
  std::string portText = *portFlag;
  if (portText.empty()) portText = envOr(ids::hxShred.portVar, "");
  if (portText.empty()) portText = std::to_string(kDefaultPort);
  int port = parsePort(portText);
  if (port == 0) {
    PrintStderr("端口不正确: " + portText + "\n");
    return 1;
  }
  logInfo("禾岫文件粉碎 v%s 启动", kVersion);
  if (*noHTTP) {
    LogLine("HTTP AI 控制通道已关闭（--no-http）");
  } else {
    ChannelStart c;
    c.port = port;
    c.announce = "HTTP AI 控制通道: http://%s";
    c.failPrefix = "HTTP 服务失败";
    c.routes = [port](http::Server& s) { registerRoutes(s, port); };
    startChannel(c);
  }
  runWindow(port, *noHTTP);
  return 0;
}

}  // namespace
}  // namespace hx::shred

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start(hx::ids::hxShred.exe); }, hx::shred::shredMain);
}
