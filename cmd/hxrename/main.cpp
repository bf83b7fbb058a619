// Process entry of hxrename.exe: with `ai` first one machine command,
// otherwise the flags, the log beside the program and the window, which
// starts the control channel.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "win.h"

namespace hx::ren {
namespace {

int renameMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    aiStdoutSetup();
    return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  FlagSet fs("hxrename");
  std::string* port = fs.String("port", "9400", "AI 通道监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP AI 控制通道");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.kind == FlagSet::Result::Help ? 0 : 2;
  }
  std::string dir = exeDir();
  if (dir.empty() || !LogToFile(dir + "\\hxrename.log")) LogToStderr();
  logInfo("禾岫重命名 v%s 启动（HTTP:%v 端口:%s）", kVersion, !*noHTTP, *port);
  if (std::string err = runUI(*port, !*noHTTP); !err.empty()) {
    logInfo("界面初始化失败: %v", err);
    return 1;
  }
  logInfo("禾岫重命名已退出");
  return 0;
}

}  // namespace
}  // namespace hx::ren

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hxrename"); }, hx::ren::renameMain);
}
