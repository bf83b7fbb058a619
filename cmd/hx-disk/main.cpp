// Process entry of hx-disk.exe: the start its record describes; `ai schema`,
// the journal export, the candidate listing and the headless scan end the
// process before any channel or window; otherwise the control channel starts
// on a thread of its own and the window runs on the main thread.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "hxui/startup.h"
#include "settings.h"
#include "walk.h"
#include "window.h"

namespace hx::disk {
namespace {

int diskMain(const std::vector<std::string>& args) {
  ProgramHooks h;
  h.ai = aiMain;
  struct Own {
    bool* headless;
    bool* candidates;
    bool* hidden;
    std::string* path;
    std::string* scan;
    int64_t* depth;
    bool* includeSystem;
    std::string* out;
    std::string* exportLog;
  };
  auto own = std::make_shared<Own>();
  auto cfg = std::make_shared<Config>();
  h.flags = [own, cfg](FlagSet& fs) {
    // Tests and portable set-ups name the one recycle-bin folder to read.
    setRecycleRootOverride(envOr("HX_DISK_RECYCLE_ROOT", ""));
    *cfg = loadConfig();
    own->headless = fs.Bool("headless", false, "无头扫描：扫描指定路径并输出 JSON 后退出");
    own->candidates = fs.Bool("clean-candidates", false, "只列出清理候选（不删除任何文件）后退出");
    own->hidden = fs.Bool("hidden", false, "启动到托盘，不显示主窗口");
    own->path = fs.String("path", "", "无头模式要扫描的盘符或目录");
    own->scan = fs.String("scan", "", "同 -path（兼容写法）");
    own->depth = fs.Int("depth", 0, "扫描目录层数（0=不限制）");
    own->includeSystem = fs.Bool("include-system", false, "允许勾选系统目录清理候选");
    own->out = fs.String("out", "", "无头模式 JSON 输出文件（缺省写 stdout）");
    own->exportLog = fs.String("export-clean-log", "", "导出清理记录 CSV 到指定文件后退出");
  };
  h.savedPort = [cfg] { return cfg->APIPort; };
  h.routes = registerRoutes;
  h.say = [](const std::string& line) { logLine(line); };
  // One window per settings folder: each copy writes its whole settings
  // from what it holds, so a second one would undo the first one's changes.
  // The export, the listing and the headless scan write no settings and run
  // beside it.
  h.guardKey = [] { return folderGuardKey(dataDir()); };
  h.guarded = [own] { return own->exportLog->empty() && !*own->candidates && !*own->headless; };
  // The export, the listing and the headless scan end before any channel.
  h.windowServes = true;
  h.run = [own](const Started& s) {
    Own& o = *own;
    if (o.path->empty()) *o.path = *o.scan;
    if (!o.exportLog->empty()) {
      if (std::string err = exportCleanLogCSV(*o.exportLog, 0); !err.empty()) {
        PrintStderr("导出清理记录失败：" + err + "\n");
        return 1;
      }
      aiWriteText("清理记录已导出：" + *o.exportLog + "\n");
      return 0;
    }
    if (*o.candidates) {
      aiStdoutSetup();
      if (std::string err = aiOutTo(candidateListing(*o.includeSystem), *o.out); !err.empty()) {
        PrintStderr(err + "\n");
        return 1;
      }
      return 0;
    }
    if (*o.headless) {
      aiStdoutSetup();
      return runHeadless(*o.path, *o.depth, *o.includeSystem, *o.out);
    }
    s.serve();
    logf("禾岫空间管家 v%s 启动（port=%d，hidden=%v）", kVersion, s.port, *o.hidden);
    runWindow(*o.hidden, s.port);
    return 0;
  };
  return startProgram(ids::hxDisk, h, args);
}

}  // namespace
}  // namespace hx::disk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxDisk.exe); }, hx::disk::diskMain);
}
