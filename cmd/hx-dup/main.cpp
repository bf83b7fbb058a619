// Process entry of hx-dup.exe: with `ai` first one machine command, otherwise
// the flags, the store, the control channel on a thread of its own and the
// window on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "hxui/startup.h"
#include "win.h"

namespace hx::dup {
namespace {

int dupMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    aiStdoutSetup();
    return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  FlagSet fs("hx-dup");
  int64_t* port = fs.Int("port", envPort(9740), "AI 控制服务监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "不启动 AI 控制服务");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.kind == FlagSet::Result::Help ? 0 : 2;
  }
  // Every line of this process goes to the window's log, as the message
  // alone (the window has no room for the date).
  LogForm bare;
  bare.date = bare.time = false;
  SetLogForm(bare);
  LogToFunc([](std::string_view line) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    uiLog(s);
  });
  store().loadScan();
  if (!*noHTTP) serveAI(int(*port));
  logInfo("禾岫查重 v%s 就绪", kVersion);
  logInfo("提示：点右上角 × 不退出，仅隐藏到托盘；托盘图标右键可退出。");
  runWindow();
  return 0;
}

}  // namespace
}  // namespace hx::dup

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hx-dup"); }, hx::dup::dupMain);
}
