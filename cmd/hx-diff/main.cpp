// Process entry of hx-diff.exe: with `ai` first one machine command,
// otherwise the flags, the control channel on a thread of its own and the
// window on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "hxui/startup.h"
#include "win.h"

namespace hx::diff {
namespace {

int diffMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  FlagSet fs(ids::hxDiff.exe);
  int64_t* port = fs.Int("port", envPort(kDefaultPort), "AI 控制服务监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "不启动 AI 控制服务");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.kind == FlagSet::Result::Help ? 0 : 2;
  }
  if (!*noHTTP) serveAI(int(*port));
  runWindow();
  return 0;
}

}  // namespace
}  // namespace hx::diff

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start(hx::ids::hxDiff.exe); }, hx::diff::diffMain);
}
