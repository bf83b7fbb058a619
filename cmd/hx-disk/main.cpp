// Process entry of hx-disk.exe: `ai schema`, the journal export, the
// candidate listing and the headless scan end the process before any window;
// otherwise the control channel starts on a thread of its own and the window
// runs on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "hxui/startup.h"
#include "settings.h"
#include "walk.h"
#include "win.h"

namespace hx::disk {
namespace {

int diskMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    aiStdoutSetup();
    if (args.size() >= 2 && args[1] == "schema") {
      aiOutTo(diskSchema(envPort()), "");
      return 0;
    }
    aiOutTo(json::Map({{"error", "可用子命令：ai schema（其余能力请用 -headless / -clean-candidates）"}, {"ok", false}}),
            "");
    return 2;
  }
  // Tests and portable set-ups name the one recycle-bin folder to read.
  setRecycleRootOverride(envOr("HX_DISK_RECYCLE_ROOT", ""));
  Config cfg = loadConfig();
  FlagSet fs("hx-disk");
  int64_t* apiPort = fs.Int("api-port", envPort(), "AI 控制服务监听端口");
  bool* noHTTP = fs.Bool("no-http", false, "不启动 AI 控制服务");
  bool* headless = fs.Bool("headless", false, "无头扫描：扫描指定路径并输出 JSON 后退出");
  bool* candidates = fs.Bool("clean-candidates", false, "只列出清理候选（不删除任何文件）后退出");
  bool* hidden = fs.Bool("hidden", false, "启动到托盘，不显示主窗口");
  std::string* path = fs.String("path", "", "无头模式要扫描的盘符或目录");
  std::string* scan = fs.String("scan", "", "同 -path（兼容写法）");
  int64_t* depth = fs.Int("depth", 0, "扫描目录层数（0=不限制）");
  bool* includeSystem = fs.Bool("include-system", false, "允许勾选系统目录清理候选");
  std::string* out = fs.String("out", "", "无头模式 JSON 输出文件（缺省写 stdout）");
  std::string* exportLog = fs.String("export-clean-log", "", "导出清理记录 CSV 到指定文件后退出");
  auto r = fs.Parse(args);
  if (!r.ok()) {
    PrintStderr(r.output);
    return r.ExitCode();
  }
  if (path->empty()) *path = *scan;
  if (!exportLog->empty()) {
    if (std::string err = exportCleanLogCSV(*exportLog, 0); !err.empty()) {
      PrintStderr("导出清理记录失败：" + err + "\n");
      return 1;
    }
    aiWriteText("清理记录已导出：" + *exportLog + "\n");
    return 0;
  }
  if (*candidates) {
    aiStdoutSetup();
    if (std::string err = aiOutTo(candidateListing(*includeSystem), *out); !err.empty()) {
      PrintStderr(err + "\n");
      return 1;
    }
    return 0;
  }
  if (*headless) {
    aiStdoutSetup();
    return runHeadless(*path, *depth, *includeSystem, *out);
  }
  int port = (*apiPort >= 1 && *apiPort <= 65535) ? int(*apiPort) : cfg.APIPort;
  if (!*noHTTP) serveAPI(port);
  logf("禾岫空间管家 v%s 启动（port=%d，hidden=%v）", kVersion, port, *hidden);
  runWindow(*hidden, port);
  return 0;
}

}  // namespace
}  // namespace hx::disk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hx-disk"); }, hx::disk::diskMain);
}
