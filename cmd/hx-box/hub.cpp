#include "cmd/hx-box/hub.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <thread>

#include "cmd/hx-box/fsutil.h"
#include "cmd/hx-box/httpapi.h"
#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/salary.h"
#include "cmd/hx-box/settings.h"
#include "cmd/hx-box/tools.h"
#include "frame/errmsg.h"
#include "frame/http.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/dpi.h"

namespace hx::box {
namespace {

std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
HINSTANCE appHInst = nullptr;
HICON trayIcon = nullptr;
HWND hwndMain = nullptr;
SettingsStore* stg = nullptr;
std::unique_ptr<ToolState> toolStore;
std::unique_ptr<Launcher> launcher;
std::unique_ptr<SalaryClock> salary;

constexpr UINT_PTR kTimerClock = 2;

long long msSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart).count();
}

void markStartup(const std::string& stage) {
  hx::LogLine("启动计时: " + stage + " = " + std::to_string(msSinceStart()) + " ms");
}

// The hub's folder as its command line names it; the tools root is looked for there.
std::string appDir() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string dir;
  if (argv && argc > 0) {
    wchar_t found[MAX_PATH];
    if (SearchPathW(nullptr, argv[0], L".exe", MAX_PATH, found, nullptr)) {
      dir = dirOf(hx::Narrow(found));
    } else {
      wchar_t full[MAX_PATH];
      if (GetFullPathNameW(argv[0], MAX_PATH, full, nullptr)) dir = dirOf(hx::Narrow(full));
    }
  }
  if (argv) LocalFree(argv);
  return dir.empty() ? "." : dir;
}

std::string currentToolsRoot() {
  static const std::string dir = appDir();
  return toolsRootDir(stg ? stg->Get().ToolsRoot : "", dir);
}

std::string userToolsPath(std::string* err) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 32768);
  if (!n || n >= 32768) {
    *err = "%AppData% is not defined";
    return "";
  }
  std::string dir = joinPath(hx::Narrow(std::wstring_view(buf, n)), "HexiuBox");
  if (std::string e = makeDirs(dir); !e.empty()) {
    *err = e;
    return "";
  }
  return joinPath(dir, "tools.json");
}

std::string userText(const std::string& e) { return hx::errMsg(e); }

int64_t nowUnix() { return int64_t(std::time(nullptr)); }

bool acquireSingleInstance() {
  hx::SingleInstanceOptions o;
  o.onOther = [] {
    summonWindow("HexiuBoxMain", 0);
    MessageBoxW(nullptr, L"禾岫工具箱已在运行。\n\n已为您切换到正在运行的实例（再次打开不会创建新实例）。", L"禾岫工具箱",
                MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  };
  o.onMutexFailed = [](DWORD e) { hx::LogLine("创建单实例互斥体失败（照常启动）: " + hx::SysErrText(e)); };
  return hx::acquireSingleInstance("HexiuBoxSingleInstance", "HexiuBoxMain", o);
}

// The main panel. Its cards, hero strip, tray and buttons come with the panel
// itself; here it already carries the messages every worker relies on.
LRESULT CALLBACK mainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      ShowWindow(h, SW_HIDE);
      return 0;
    case WM_DESTROY:
      KillTimer(h, kTimerClock);
      if (launcher) launcher->killToolChildren();
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kCmdOpen:
          ShowWindow(h, SW_SHOW);
          SetForegroundWindow(h);
          return 0;
        case kCmdQuit:
          DestroyWindow(h);
          return 0;
      }
      return 0;
    case WM_TIMER:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      HBRUSH bg = CreateSolidBrush(RGB(0x14, 0x12, 0x1c));
      FillRect(dc, &rc, bg);
      DeleteObject(bg);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
  }
  if (msg == kMsgQuit) {
    DestroyWindow(h);
    return 0;
  }
  if (msg == kMsgPanelSync) {
    InvalidateRect(h, nullptr, FALSE);
    return 0;
  }
  if (msg == kMsgHideMain) {
    ShowWindow(h, SW_HIDE);
    hx::LogLine("主面板让位：启动子工具，窗口已收进托盘");
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void pumpStartupSlice() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      return;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void pumpMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) return;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (hwndMain) {
    ShowWindow(hwndMain, SW_SHOWNA);
    UpdateWindow(hwndMain);
  }
  hx::LogLine("UI: 主窗口已显示，进入轮询消息循环");
  for (;;) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return;
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    // The alert queue is served here once the reminder subsystem is wired in.
    Sleep(15);
  }
}

void startHTTP(int port) {
  HubDeps d;
  d.port = port;
  d.settings = stg;
  d.toolStore = [] { return toolStore.get(); };
  d.windowRunning = [](const ToolMeta& r) { return toolWindowRunning(r, isToolRunning); };
  d.salaryRunning = [] { return salary->snapshot().Running; };
  d.toolsRoot = currentToolsRoot;
  d.nowUnix = nowUnix;
  d.launch = [](const std::string& id) { return launcher->launchTool(id); };
  d.exitTool = [](const ToolMeta& r) { return launcher->exitToolProcess(r); };
  d.panelSync = [](int w) {
    if (hwndMain) PostMessageW(hwndMain, kMsgPanelSync, WPARAM(w), 0);
  };
  d.salaryFetch = [](const std::string& m, const std::string& t, const std::string* b, const std::string& ct) {
    return hx::http::Fetch("127.0.0.1", kSalaryPort, m, t, b, ct, 2000);
  };
  d.errMsg = userText;

  hx::http::ServerOptions so;
  so.port = uint16_t(port);
  so.log = [](const std::string& s) { hx::LogLine(s); };
  auto server = std::make_shared<hx::http::Server>(so);
  for (auto& [pattern, h] : hubRoutes(d)) server->Handle(pattern, h);
  std::string addr = "127.0.0.1:" + std::to_string(port);
  if (port < 1 || port > 65535) {
    hx::LogLine("HTTP 服务失败: 端口无效 " + std::to_string(port));
    return;
  }
  std::string err;
  if (!server->Listen(&err)) {
    hx::LogLine("HTTP 服务失败: " + err);
    return;
  }
  hx::LogLine("HTTP 控制通道: http://" + addr);
  hx::LogLine("控制通道暂未提供提醒、番茄钟、设置、天气与桌宠路由（对应功能尚未接入本版本）");
  std::thread([server] { server->Serve(); }).detach();
}

}  // namespace

void markProcessStart() { processStart = std::chrono::steady_clock::now(); }

void runUI(const HubOptions& o) {
  stg = o.settings;
  if (!acquireSingleInstance()) return;
  hxui::InitDpiCompat();
  appHInst = GetModuleHandleW(nullptr);
  trayIcon = appTrayIcon(appHInst);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = mainProc;
  wc.hInstance = appHInst;
  wc.hIcon = trayIcon;
  wc.hIconSm = trayIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HexiuBoxMain";
  if (!RegisterClassExW(&wc)) {
    hx::LogLine("注册主窗口类失败: " + std::to_string(GetLastError()));
    ExitProcess(1);
  }

  {
    std::string err;
    std::string path = userToolsPath(&err);
    if (err.empty())
      err = initToolStoreAt(path, stg, &toolStore, [](const std::string& s) { hx::LogLine(s); });
    if (!err.empty()) hx::LogLine("读取工具启用配置失败（按默认值运行）: " + err);
  }
  {
    std::string mode = stg ? stg->Get().UIScale : "standard";
    hxui::SetUIScale(mode == "loose" ? hxui::UIScaleLoose : mode == "compact" ? hxui::UIScaleCompact
                                                                               : hxui::UIScaleStandard);
  }

  launcher = std::make_unique<Launcher>(Launcher::Config{
      currentToolsRoot, [](const std::string& s) { hx::LogLine(s); },
      [] {
        if (hwndMain && IsWindowVisible(hwndMain)) PostMessageW(hwndMain, kMsgHideMain, 0, 0);
      },
      userText, nowUnix});
  salary = std::make_unique<SalaryClock>([](int timeoutMs) {
    return hx::http::Fetch("127.0.0.1", kSalaryPort, "GET", "/api/salary", nullptr, "", timeoutMs);
  });

  hwndMain = CreateWindowExW(0, L"HexiuBoxMain", L"禾岫工具箱", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             hxui::Scale(1000), hxui::Scale(640), nullptr, nullptr, appHInst, nullptr);
  if (!hwndMain) {
    hx::LogLine("创建主窗口失败: " + std::to_string(GetLastError()));
    ExitProcess(1);
  }
  hx::clampToWorkArea(hwndMain);
  hx::enableDarkTitleBar(hwndMain);
  markStartup("主面板创建");
  ShowWindow(hwndMain, SW_SHOWNA);
  UpdateWindow(hwndMain);
  hx::LogLine("UI: 主面板已显示（进程启动后 " + std::to_string(msSinceStart()) + " ms），其余初始化继续");
  pumpStartupSlice();

  // The eleven other windows (alert popup, reminder, settings, weather, tools
  // admin, AI help, edit, crop, repeat picker, mini panel, pet) are created
  // here one after another, each followed by pumpStartupSlice(), as their
  // parts arrive; so are the alert class, the pet button text and the
  // reminder store's change callback.

  setWindowIcon(hwndMain, "hx-box.ico");
  markStartup("窗口图标装载");
  SetTimer(hwndMain, kTimerClock, 1000, nullptr);

  // The tray icon is added here (before the channel) once the tray menu exists.
  if (o.http)
    startHTTP(o.port);
  else
    hx::LogLine("HTTP 控制通道已关闭（--no-http）");

  // The reminder trigger loop, weatherInit, the weather loop and the pomodoro
  // ticker start here in that order when their parts arrive.
  std::thread([] {
    Sleep(300);
    launcher->autostartTools([](const std::string& id) { return toolEnabled(toolStore.get(), id); });
  }).detach();

  hx::LogLine("UI: 进入消息循环");
  pumpMessages();
}

}  // namespace hx::box
