// Process entry of hxexport.exe: with `ai` first one machine command,
// otherwise flags, log, port and the window, which starts the channel.
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "service.h"
#include "win.h"

namespace hx::xport {
namespace {

// -port: trimmed decimal 1..65535, anything else the default.
int portOf(std::string_view text) {
  std::string_view s = TrimSpace(text);
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size() || s.size() > 6 || !AllDigits(s.substr(i))) return 9500;
  int v = std::stoi(std::string(s.substr(i)));
  if (s[0] == '-') v = -v;
  return v >= 1 && v <= 65535 ? v : 9500;
}

int exportMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    // One document and a line feed, on the caller's pipe or file, else on
    // the console the program was started from.
    aiStdoutSetup();
    SetAiForm(AiForm{});
    return aiMain(std::vector<std::string>(args.begin() + 1, args.end()), realDeps());
  }
  FlagSet fs("hxexport");
  std::string* port = fs.String("port", "9500", "HTTP AI 通道端口");
  std::string* open = fs.String("open", "", "启动时加载的 Markdown 文件");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP AI 通道");
  std::string* log = fs.String("log", "", "日志文件路径（windowsgui 无控制台时便于排查）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  openLog(ids::hxexport, std::string(TrimSpace(*log)));
  int p = portOf(*port);
  logInfo("禾岫导出 v%s", kVersion);
  if (std::string err = runUI(p, !*noHTTP, std::string(TrimSpace(*open))); !err.empty()) {
    logInfo("%v", err);
    return 1;
  }
  logInfo("禾岫导出已退出");
  return 0;
}

}  // namespace
}  // namespace hx::xport

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start("hxexport"); }, hx::xport::exportMain);
}
