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
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "window.h"

namespace hx::tool {
namespace {

// The folder of the running executable, "." when it cannot be read.
std::string defaultDataDir() {
  std::string d = exeDir();
  return d.empty() ? "." : d;
}

std::string envRaw(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return "";
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return Narrow(v);
}

int toolMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return runAI(std::vector<std::string>(args.begin() + 1, args.end()));

  FlagSet fs("hx-tool");
  int64_t* portFlag = fs.Int("port", 0, "HTTP 控制通道端口（也可用环境变量 HX_TOOL_PORT，默认 9790）");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP 控制通道");
  std::string* logFlag = fs.String("log", "", "日志文件路径（窗口版没有控制台时用于排查问题）");
  auto parsed = fs.Parse(args);
  if (!parsed.ok()) {
    PrintStderr(parsed.output);
    return parsed.ExitCode();
  }

  // A named file that cannot be opened leaves the log on standard error; the
  // variable is not tried after a failed -log.
  std::string logPath(TrimSpace(*logFlag));
  if (logPath.empty()) logPath = std::string(TrimSpace(envRaw(L"HX_TOOL_LOG")));
  if (!logPath.empty()) LogToFile(logPath);

  int port = resolvePort(*portFlag, envRaw(L"HX_TOOL_PORT"));
  logInfo("禾岫工具箱 v%s  目录: %s", kVersion, defaultDataDir());
  runUI(port, !*noHTTP);
  logInfo("禾岫工具箱已退出");
  return 0;
}

}  // namespace
}  // namespace hx::tool

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start(hx::tool::kExeName); }, hx::tool::toolMain);
}
