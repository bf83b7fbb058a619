// Process entry of hx-tool.exe: with `ai` first one machine command,
// otherwise flags, log, port and the window with its control channel.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "channel.h"
#include "frame/ai.h"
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

// The last resort for a fault on the main thread that no handler caught.
LONG WINAPI lastResort(EXCEPTION_POINTERS* ep) {
  char msg[96];
  std::snprintf(msg, sizeof msg, "exception 0x%08lX at %p",
                static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode), ep->ExceptionRecord->ExceptionAddress);
  logInfo("异常退出: %v", msg);
  ExitProcess(2);
}

}  // namespace
}  // namespace hx::tool

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetUnhandledExceptionFilter(hx::tool::lastResort);
  // The toolkit takes its "-scale" arguments first.
  std::vector<std::wstring> all = hxui::Start(hx::tool::kExeName);
  std::vector<std::string> args;
  for (size_t i = 1; i < all.size(); ++i) args.push_back(hx::Narrow(all[i]));
  int code = 0;
  try {
    code = hx::tool::toolMain(args);
  } catch (const std::exception& e) {
    hx::logInfo("异常退出: %v", e.what());
    code = 2;
  } catch (...) {
    hx::logInfo("异常退出: %v", "unknown exception");
    code = 2;
  }
  // The control channel's threads end with the process.
  ExitProcess(UINT(code));
}
