// Process entry of hx-zip.exe: with `ai` first one machine command,
// otherwise the flags, the control channel on a thread of its own and the
// window on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "channel.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::arch {
namespace {

int zipMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  FlagSet fs(ids::hxZip.exe);
  int64_t* port = fs.Int("port", envPort(kDefaultPort), "AI 控制服务监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "不启动 AI 控制服务");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.ExitCode();
  }
  if (!*noHTTP) serveAI(int(*port), uiLog);
  uiLog(Format("禾岫压缩 v%s 就绪", kVersion));
  runWindow();
  return 0;
}

}  // namespace
}  // namespace hx::arch

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start(hx::ids::hxZip.exe); }, hx::arch::zipMain);
}
