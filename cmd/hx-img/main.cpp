// Process entry of hx-img.exe: with `ai` first one machine command and
// nothing else; otherwise the flags, the control channel and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "win.h"

namespace hx::img {
namespace {

int imgMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    aiStdoutSetup();
    return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  FlagSet fs("hx-img");
  int64_t* port = fs.Int("port", envPort(kDefaultPort), "AI 控制服务监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "不启动 AI 控制服务");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  if (!*noHTTP) serveAI(int(*port), uiLog);
  uiLog(Format("禾岫图片压缩 v%s 就绪", kVersion));
  runWindow();
  return 0;
}

}  // namespace
}  // namespace hx::img

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hx-img"); }, hx::img::imgMain);
}
