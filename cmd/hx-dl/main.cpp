// Process entry of hx-dl.exe: with `ai` first one machine command and
// nothing else; otherwise the data folder, the manager, the control channel
// and the window.
#include <windows.h>

#include <string>
#include <vector>

#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "fsops.h"
#include "httpapi.h"
#include "hxui/startup.h"
#include "task.h"
#include "win.h"

namespace hx::dl {
namespace {

std::string appDataDir() {
  wchar_t buf[2048];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 2048);
  if (n == 0 || n >= 2048) return "HexiuDl";
  return joinPath(Narrow(std::wstring_view(buf, n)), "HexiuDl");
}

// One name per data folder (case folded), so two copies never share a store.
std::string folderKey(const std::string& dir) {
  std::wstring w = Widen(cleanDir(dir));
  CharLowerBuffW(w.data(), DWORD(w.size()));
  uint64_t h = 1469598103934665603ull;
  for (wchar_t c : w) {
    h ^= uint64_t(c);
    h *= 1099511628211ull;
  }
  return Format("%016x", h);
}

int dlMain(const std::vector<std::string>& args) {
  FlagSet fs("hx-dl");
  int64_t* port = fs.Int("port", 0, "HTTP 控制通道端口（优先级：-port > 环境变量 HX_DL_PORT > 默认 9760）");
  std::string* dirFlag = fs.String("dir", "", "数据目录（默认 %APPDATA%\\HexiuDl）");
  int64_t* jobs = fs.Int("jobs", 3, "同时下载的任务数（队列调度）");
  bool* noHTTP = fs.Bool("no-http", false, "关闭本机 HTTP 控制通道");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  if (!fs.Args().empty() && fs.Args()[0] == "ai")
    return runAI(std::vector<std::string>(fs.Args().begin() + 1, fs.Args().end()));
  int p = resolveDlPort(*port);
  std::string dir = dirFlag->empty() ? appDataDir() : *dirFlag;
  if (std::string e = makeDirs(dir); !e.empty()) {
    logInfo("无法创建数据目录 %s: %s", dir, e);
    return 1;
  }
  // A second start on a folder in use shows the first window and leaves.
  std::string key = folderKey(dir);
  std::wstring showName = Widen("Local\\HexiuDlShow-" + key);
  HANDLE mtx = CreateMutexW(nullptr, FALSE, Widen("Local\\HexiuDlData-" + key).c_str());
  if (mtx && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, showName.c_str())) {
      SetEvent(ev);
      CloseHandle(ev);
    }
    return 0;
  }
  HANDLE showEvent = CreateEventW(nullptr, FALSE, FALSE, showName.c_str());
  std::string lerr;
  LogToFile(joinPath(dir, "hx-dl.log"), &lerr);
  int n = int(*jobs < 1 ? 1 : *jobs > 16 ? 16 : *jobs);
  ManagerOptions mo;
  mo.dir = dir;
  mo.maxJobs = n;
  static Manager* mgr = new Manager(mo);  // lives until the process ends
  setTheManager(mgr);
  mgr->Start();
  bool channel = false;
  if (*noHTTP) logInfo("HTTP 控制通道已关闭（--no-http）");
  else channel = serveChannel(*mgr, p);
  logInfo("禾岫下载器 v%s  数据目录: %s  并发: %d", kVersion, dir, n);
  return runUI(*mgr, p, channel, showEvent);
}

}  // namespace
}  // namespace hx::dl

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hx-dl"); }, hx::dl::dlMain);
}
