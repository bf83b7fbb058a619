// Process entry of hxbeam.exe: the start its record describes (flags, the
// single-instance guard with its show event), the log, the upload server,
// the main window and tray, and the message loop.
#include <windows.h>

#include <string>
#include <vector>

#include "beamhttp.h"
#include "beamsys.h"
#include "window.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/dpi.h"
#include "hxui/startup.h"

extern const char* const kBeamPage;
extern const size_t kBeamPageSize;
extern const char* const kBeamRefusal;
extern const size_t kBeamRefusalSize;

namespace hx::beam {
namespace {

constexpr const char* kRunning = "禾岫快传已在运行。\n\n已为您切换到正在运行的实例（托盘图标可随时打开）。";
const ProgramId& me = ids::hxbeam;

std::string dataDir() {
  std::string app = envVar("APPDATA");
  if (!app.empty()) return app + "\\Hexiu\\HxDudu";
  std::string exe = exeFolder();
  return exe.empty() ? "." : exe;
}

int beamMain(const std::vector<std::string>& args) {
  std::string* dirFlag = nullptr;
  std::string* logFlag = nullptr;
  ProgramHooks h;
  h.flags = [&](FlagSet& fs) {
    dirFlag = fs.String("dir", "", "接收根目录（收到的文件按日期分子目录存放；同时保存为设置）");
    logFlag = fs.String("log", "", "日志文件（默认 %APPDATA%\\Hexiu\\HxDudu\\dudu.log）");
  };
  h.onOther = [] {
    if (summonByShowEvent(me)) return;
    if (HWND w = FindWindowW(Widen(me.windowClass).c_str(), nullptr)) {
      ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    }
    MessageBoxW(nullptr, Widen(kRunning).c_str(), L"禾岫快传",
                MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  };
  h.run = [&](const Started& s) {
    std::string data = dataDir();
    // A folder that cannot be made leaves the log on standard error below.
    (void)mkdirAll(data);
    std::string logPath = logFlag->empty() ? data + "\\dudu.log" : *logFlag;
    LogForm form;
    form.micro = true;
    SetLogForm(form);
    std::string lerr;
    if (!LogToFile(logPath, &lerr)) LogToStderr();
    hxui::InitDpiCompat();

    Options o;
    o.dataDir = data;
    o.onChange = duduChanged;
    o.page.assign(kBeamPage, kBeamPageSize);
    o.refusal.assign(kBeamRefusal, kBeamRefusalSize);
    static Dudu* dudu = new Dudu(o);  // lives until the process ends
    dudu->Init(*dirFlag, s.port);

    HINSTANCE inst = GetModuleHandleW(nullptr);
    HICON fallback = createAppIcon(inst);
    auto [big, small] = winIconPair(fallback);
    HWND w = createDuduWindow(inst, dudu, big, small);
    if (!w) return 1;
    // A second start sets the show event; the window comes forward.
    if (s.showEvent) watchShowEvent(s.showEvent, w, msgDuduShow);
    showDuduWindow();
    if (!addDuduTray(small)) logInfo("托盘图标创建失败（不影响传输，仅无托盘入口）");
    std::string url = dudu->url();
    logInfo("禾岫快传已启动  接收目录: %s  地址: %s  日志: %s", dudu->saveRoot(), url.substr(0, url.find("?t=")),
            logPath);
    runMessageLoop();
    logInfo("禾岫快传已退出");
    return 0;
  };
  return startProgram(me, h, args);
}

}  // namespace
}  // namespace hx::beam

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxbeam.exe); }, hx::beam::beamMain);
}
