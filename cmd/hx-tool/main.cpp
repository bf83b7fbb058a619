// Process entry of hx-tool.exe: with `ai` first one machine command,
// otherwise flags, log, port and the window with its control channel.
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

namespace hx::tool {
namespace {

int toolMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return runAI(std::vector<std::string>(args.begin() + 1, args.end()));

  const ProgramId& me = ids::hxTool;
  FlagSet fs(kExeName);
  StartFlags sf = addStartFlags(fs, "HTTP 控制通道端口（也可用环境变量 HX_TOOL_PORT，默认 9790）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  openLog(me, *sf.log);

  int port = resolvePort(me, *sf.port);
  logInfo("禾岫工具箱 v%s  目录: %s", kVersion, dataDirOr(""));
  runUI(port, !*sf.noHTTP);
  logInfo("禾岫工具箱已退出");
  return 0;
}

}  // namespace
}  // namespace hx::tool

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start(hx::tool::kExeName); }, hx::tool::toolMain);
}
