#include "cmd/hx-box/hub.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "cmd/hx-box/actions.h"
#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/drawer.h"
#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/pet_glue.h"
#include "cmd/hx-box/salary.h"
#include "cmd/hx-box/tools.h"
#include "cmd/hx-box/weather/weather_icons.h"
#include "cmd/hx-box/weather/weather_routes.h"
#include "cmd/hx-box/weather/weather_text.h"
#include "cmd/hx-box/weather/weather_ui.h"
#include "cmd/hx-box/window.h"
#include "frame/cmdline.h"
#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "pet/routes.h"
#include "pet/win/pet.h"
#include "remind/pomodoro.h"
#include "remind/routes.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::box {

using pet::PetDeps;
using remind::RemindDeps;
using remind::Settings;
using remind::parseMinutesInput;
using remind::plainNumber;

// Process-wide: the hub's one record, which its windows, its tray and the
// channel's threads share.
HubState hub;
const UIMetrics& ui = hub.ui;

HWND createOwnedWindow(HINSTANCE, WNDPROC proc, const wchar_t* cls, const wchar_t* title, DWORD style, int clientW,
                       int clientH, const std::string& what, HWND* slot) {
  if (DWORD e = hx::registerWindowClass({cls, proc, hub.trayIcon, hub.trayIcon}); e != 0) {
    hx::LogLine("注册" + what + "窗口类失败: " + hx::SysErrText(e));
    return nullptr;
  }
  HWND h = hx::createSizedWindow(cls, hx::Narrow(title), style, clientW, clientH, hub.mainWnd);
  if (!h) {
    hx::LogLine("创建" + what + "窗口失败: " + hx::SysErrText(GetLastError()));
    return nullptr;
  }
  *slot = h;
  hx::clampToWorkArea(h);
  hx::enableDarkTitleBar(h);
  return h;
}

namespace {

long long msSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hub.processStart)
      .count();
}

void markStartup(const std::string& stage) {
  hx::LogLine("启动计时: " + stage + " = " + std::to_string(msSinceStart()) + " ms");
}

// The hub's folder as its command line names it; the tools root is looked for there.
std::string appDir() {
  std::vector<std::wstring> argv = hx::ProcessArgs();
  std::string dir;
  if (!argv.empty()) {
    wchar_t found[MAX_PATH];
    if (SearchPathW(nullptr, argv[0].c_str(), L".exe", MAX_PATH, found, nullptr)) {
      dir = dirOf(hx::Narrow(found));
    } else {
      wchar_t full[MAX_PATH];
      if (GetFullPathNameW(argv[0].c_str(), MAX_PATH, full, nullptr)) dir = dirOf(hx::Narrow(full));
    }
  }
  return dir.empty() ? "." : dir;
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

// The layout audit of the hub's windows, run on the main thread for the
// control channel, which waits for it.
std::vector<AuditResult> auditHubWindows() {
  auto out = std::make_shared<std::vector<AuditResult>>();
  bool ran = runOnMainWait(
      [out] {
        std::vector<std::pair<std::string, HWND>> wins = {{"main", hub.mainWnd},
                                                          {"remind", remind::ui::remindWindow()},
                                                          {"edit", remind::ui::editWindow()},
                                                          {"toolsadmin", toolsAdminWindow()},
                                                          {"drawer", drawerWindow()},
                                                          {"pet", pet::petWindow()},
                                                          {"bubble", pet::bubbleWindow()},
                                                          {"settings", settingsWindow()},
                                                          {"aihelp", aiHelpWindow()},
                                                          {"alert", alertWindow()},
                                                          {"confirm", hxui::ConfirmWindow()}};
        for (auto& [name, h] : wins) {
          AuditResult r;
          r.window = name;
          if (!h) {
            out->push_back(r);
            continue;
          }
          std::vector<hxui::Issue> issues = hxui::auditHost(h, true);
          r.issues = int(issues.size());
          r.items = hx::json::Value::array();
          for (const auto& i : issues)
            r.items.push_back(hx::json::Map({{"Kind", i.Kind}, {"Label", i.Label}, {"Detail", i.Detail}}));
          out->push_back(r);
        }
      },
      15000);
  if (!ran) hx::LogLine("界面自检未能在主线程按时完成");
  return ran ? *out : std::vector<AuditResult>{};
}

}  // namespace

ToolState* hubToolStore() { return hub.toolStore.get(); }
Launcher* hubLauncher() { return hub.launcher.get(); }
int64_t hubNowUnix() { return int64_t(std::time(nullptr)); }
bool salarySnapshotRunning() { return hub.salary && hub.salary->snapshot().Running; }
SalaryClock* hubSalary() { return hub.salary; }

std::string currentToolsRoot() {
  static const std::string dir = appDir();
  return toolsRootDir(hub.settings ? hub.settings->Get().ToolsRoot : "", dir);
}

namespace {

void showMainWindowEarly() {
  if (!hub.mainWnd) return;
  ShowWindow(hub.mainWnd, SW_SHOWNA);
  UpdateWindow(hub.mainWnd);
  hx::LogLine("UI: 主面板已显示（进程启动后 " + std::to_string(msSinceStart()) + " ms），其余初始化继续");
}

void pumpStartupSlice() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      return;
    }
    if (m.message == WM_COMMAND && m.hwnd && m.hwnd == hub.mainWnd) {
      hub.heldCommands.push_back(m);
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The queue handled first, then the panel shown, then polling; whenever the
// queue is empty the next alert is shown (workers fill the alert queue
// without a message of their own).
void pumpMessages() {
  hx::MessageLoop loop;
  loop.firstIdle = [] {
    // Shown once: showing an already visible panel again would lift it over
    // a window a command has just opened.
    if (hub.mainWnd && !IsWindowVisible(hub.mainWnd)) ShowWindow(hub.mainWnd, SW_SHOWNA);
    if (hub.mainWnd) UpdateWindow(hub.mainWnd);
    hx::LogLine("UI: 主窗口已显示，进入轮询消息循环");
    // After the panel's own showing, so a window a held command opens stays above it.
    for (const MSG& c : hub.heldCommands) PostMessageW(c.hwnd, c.message, c.wParam, c.lParam);
    hub.heldCommands.clear();
  };
  loop.idle = pumpAlerts;
  hx::runMessageLoop(loop);
}

// What only reads or changes the stores opened before the channel (the
// capability document, the reminders, the pomodoro, reads of the settings and
// of the tools' states) answers at once: a script that talks to the hub as
// soon as its port opens is not kept waiting for windows it does not use, and
// the windows made later read the stores as they are then. The rest (a test
// alert, the pet, the weather, the audit, a setting or tool that changes a
// window) waits until the windows, the tray and the trigger stand.
bool answersWhileStarting(std::string_view pattern, const hx::http::Request& q) {
  if (pattern == "/api/ai/schema" || pattern == "/api/reminders" || pattern.starts_with("/api/pomodoro")) return true;
  if (pattern == "/api/reminders/") return !std::string_view(q.path).ends_with("/test");
  if (pattern == "/api/settings" || pattern == "/api/tools" || pattern == "/api/status") return q.method == "GET";
  return false;
}

hx::http::Handler afterStart(std::string pattern, hx::http::Handler h) {
  return [pattern = std::move(pattern), h = std::move(h)](const hx::http::Request& q, hx::http::Response& w) {
    if (hub.routesReady && !answersWhileStarting(pattern, q)) WaitForSingleObject(hub.routesReady, 30000);
    h(q, w);
  };
}

}  // namespace

HubChannel hubChannel(int port) {
  HubDeps d;
  d.port = port;
  d.settings = hub.settings;
  d.toolStore = [] { return hub.toolStore.get(); };
  // Status reads may come by the hundred a second; a window that appears or
  // goes shows within 100 ms, and at once after a launch or exit asked here.
  auto presence = std::make_shared<ClassPresence>(isToolRunning, std::chrono::milliseconds(100));
  d.windowRunning = [presence](const ToolMeta& r) { return toolWindowRunning(r, std::ref(*presence)); };
  d.salaryRunning = [] { return hub.salary->snapshot().Running; };
  d.toolsRoot = currentToolsRoot;
  d.nowUnix = hubNowUnix;
  d.audit = auditHubWindows;
  d.launch = [presence](const std::string& id) {
    std::string text = hub.launcher->launchTool(id).text;
    presence->Forget();
    return text;
  };
  d.exitTool = [presence](const ToolMeta& r) {
    auto out = hub.launcher->exitToolProcess(r);
    presence->Forget();
    return out;
  };
  d.panelSync = [](int w) {
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPanelSync, WPARAM(w), 0);
  };
  d.salaryFetch = [](const std::string& m, const std::string& t, const std::string* b, const std::string& ct) {
    return hx::http::Fetch("127.0.0.1", kSalaryPort, m, t, b, ct, 2000);
  };
  d.errMsg = userText;
  d.statusReuseMs = 100;

  RemindDeps rd;
  rd.store = hub.reminders;
  rd.pom = hub.pom;
  rd.settings = hub.settings;
  rd.test = [](const remind::Reminder& r) { hub.trigger.load()->Test(r); };
  rd.pomSync = [] {
    if (HWND r = hub.remindWnd) PostMessageW(r, kMsgPomSync, 0, 0);
  };
  rd.petSync = [] {
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPetSync, 0, 0);
  };
  rd.petSetVisible = [](bool on) { runOnMainWait([on] { pet::petSetVisible(on); }, 2000); };
  PetDeps pd;
  pd.settings = hub.settings;
  pd.dataDir = hub.dataDir;
  pd.windowExists = [] { return pet::petWindow() != nullptr; };
  pd.async = postMainJob;
  pd.runSync = runOnMainWait;
  pd.setVisible = pet::petSetVisible;
  pd.say = [](const std::string& t) { pet::petBubbleShowButtons(t, "", {}, 5000); };
  pd.refreshAvatar = pet::petRefreshAvatar;

  WeatherRouteDeps wd;
  wd.weather = weatherService;
  wd.settings = hub.settings;
  wd.open = [] { postMainJob(openWeatherWindow); };
  return {std::move(d), std::move(rd), std::move(pd), std::move(wd), afterStart};
}

void giveWayToRunningHub() {
  summonWindow(hx::ids::hxbox.windowClass, 0);
  MessageBoxW(nullptr, L"禾岫工具箱已在运行。\n\n已为您切换到正在运行的实例（再次打开不会创建新实例）。", L"禾岫工具箱",
              MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

namespace {

// What the reminder windows borrow from the hub: its stores, its settings
// for the pomodoro minutes, its error texts and its test alert.
void setRemindHost() {
  remind::ui::Host h;
  h.form = remind::ui::Form::Hub;
  h.inst = hub.inst;
  h.icon = hub.trayIcon;
  h.owner = hub.mainWnd;
  h.store = hub.reminders;
  h.pom = hub.pom;
  h.remindW = hxui::Scale(1040);
  h.remindH = hxui::Scale(720);
  h.errMsg = [](std::string_view e) { return hx::errMsg(e); };
  h.test = [](const remind::Reminder& r) {
    if (remind::Trigger* t = hub.trigger) t->Test(r);
  };
  h.pomMinutes = [] {
    Settings s = hub.settings ? hub.settings->Get() : Settings{};
    return std::pair{s.WorkMin, s.BreakMin};
  };
  h.savePomMinutes = [](double work, double brk) -> std::string {
    if (!hub.settings) return "";
    return hub.settings->Update([&](Settings& s) {
      s.WorkMin = work;
      s.BreakMin = brk;
    });
  };
  h.parseMinutes = [](std::string_view t, std::string* err) { return parseMinutesInput(t, err); };
  h.minutesText = plainNumber;
  h.log = [](const std::string& m) { hx::LogLine(m); };
  h.trace = [](const std::string& win, const std::string& text) { hx::LogLine("界面提示[" + win + "] " + text); };
  h.fatal = [](const std::string& m) {
    hx::LogLine(m);
    ExitProcess(1);
  };
  remind::ui::setHost(std::move(h));
}

// What the weather borrows from the hub, before the panel first lays out
// its strip.
void setWeatherHostOfHub() {
  WeatherHost h;
  h.settings = hub.settings;
  h.dataDir = hub.dataDir;
  h.enqueue = [](remind::AlertItem a) {
    if (hub.alerts) hub.alerts->Enqueue(std::move(a));
  };
  h.fetched = [] {
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgWeather, 0, 0);
  };
  h.panelChanged = [](bool relayout) {
    if (relayout) layoutPanel();
    if (hub.mainWnd) InvalidateRect(hub.mainWnd, nullptr, FALSE);
  };
  h.hint = panelHint;
  h.createWindow = createOwnedWindow;
  setWeatherHost(std::move(h));
}

// What the pet and the mini panel borrow from the hub, before the pet's
// place is settled and either window is made.
void setCompanionHubs() {
  setPetGlueHub({.inst = hub.inst,
                 .settings = hub.settings,
                 .dataDir = hub.dataDir,
                 .reminders = hub.reminders,
                 .pom = hub.pom,
                 .tools = hubToolStore,
                 .launcher = hubLauncher,
                 .statusChanged = kickStatusWorker,
                 .thumbSize = [] { return ui.settingsThumbSize; },
                 .settingsWindow = settingsWindow,
                 .showMain = showMain,
                 .openSettings = openSettingsWindow,
                 .quit = hubQuit,
                 .petVisibility =
                     [] {
                       updatePetToggleText();
                       updateModuleBtns();
                     },
                 .async = postMainJob,
                 .hint = panelHint});
  setDrawerHub({.icon = hub.trayIcon,
                .tools = hubToolStore,
                .launcher = hubLauncher,
                .salary = hubSalary,
                .toolsRoot = currentToolsRoot,
                .async = postMainJob,
                .hint = panelHint,
                .openSettings = openSettingsWindow,
                .launch = [](const std::string& id) { launchOnWorker(id, LaunchFrom::Card); }});
}

}  // namespace

void markProcessStart() { hub.processStart = std::chrono::steady_clock::now(); }

// The pet speaks the weather on a click and toggles the mini panel on a
// double click; the panel stands beside the pet, steps aside with it for a
// full-screen program, and shows the weather's one-line row.
void wireCompanions() {
  setPetClickAction([] {
    if (std::string line = weatherPetSayLine(); !line.empty()) {
      pet::petBubbleShowButtons(line, "", {}, 6000);
      return;
    }
    if (std::string line = weatherPetNormalLine(); !line.empty()) pet::petBubbleShowButtons(line, "", {}, 3000);
  });
  setPetDoubleClickAction(drawerToggle);
  setPetGuardListener([](bool hidden) {
    if (hidden) drawerHideWindow();
  });
  DrawerHost h;
  h.pet = [](drawerPetT* out) {
    if (!pet::petWindow()) return false;
    pet::Point p = pet::petPos();
    out->x = p.x;
    out->y = p.y;
    out->pixScale = pet::petScale();
    out->w = out->h = pet::petSizePx();
    return true;
  };
  h.weatherAvailable = weatherMiniAvailable;
  h.weatherLine = [](HDC dc, int rowW) {
    WxMiniParts m = weatherMiniParts(dc, rowW);
    return DrawerWeatherLine{m.kind, m.text, m.ok};
  };
  h.weatherIcon = wxDrawIcon;
  h.weatherTextAvail = [](int rowW) { return wxMiniTextAvail(rowW, [](int v) { return hxui::Scale(v); }); };
  h.weatherStroke = wxIconStrokePx;
  h.openWeather = openWeatherWindow;
  setDrawerHost(std::move(h));
}

namespace {

void registerHubClasses() {
  if (DWORD e = hx::registerWindowClass(
          {hx::Widen(hx::ids::hxbox.windowClass).c_str(), mainProc, hub.trayIcon, hub.trayIcon});
      e != 0) {
    hx::LogLine("注册主窗口类失败: " + std::to_string(e));
    ExitProcess(1);
  }
  if (!registerAlertClass()) ExitProcess(1);
}

// The user's tool switches, then the scale the settings ask for: both shape
// the panel about to be made.
void loadToolsAndScale() {
  std::string err;
  std::string path = userToolsPath(&err);
  if (err.empty())
    err = initToolStoreAt(path, hub.settings, &hub.toolStore, [](const std::string& s) { hx::LogLine(s); });
  if (!err.empty()) hx::LogLine("读取工具启用配置失败（按默认值运行）: " + err);
  std::string mode = hub.settings ? hub.settings->Get().UIScale : "standard";
  hxui::SetUIScale(mode == "loose"     ? hxui::UIScaleLoose
                   : mode == "compact" ? hxui::UIScaleCompact
                                       : hxui::UIScaleStandard);
}

void makeLauncherAndSalary() {
  hub.launcher =
      std::make_unique<Launcher>(Launcher::Config{currentToolsRoot, [](const std::string& s) { hx::LogLine(s); },
                                                  [](bool keepMiniPanel) {
                                                    if (hub.mainWnd && IsWindowVisible(hub.mainWnd))
                                                      PostMessageW(hub.mainWnd, kMsgHideMain, keepMiniPanel ? 1 : 0, 0);
                                                  },
                                                  userText, hubNowUnix});
  hub.salary = new SalaryClock([](const std::string& method, const std::string& target, const std::string* body,
                                  int timeoutMs) {
    return hx::http::Fetch("127.0.0.1", kSalaryPort, method, target, body, body ? "application/json" : "", timeoutMs);
  });
}

void createPanel() {
  applyUIMetrics();
  refreshPageCards();
  createMainWindow(hub.inst);
  markStartup("主面板创建");
  hub.alerts->SetWake([] {
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPump, 0, 0);
  });
}

// Each window in turn, the queue served between them so the shown panel
// keeps answering.
void createLaterWindows() {
  auto startupStep = [](const char* stage, void (*create)(HINSTANCE)) {
    create(hub.inst);
    markStartup(stage);
    pumpStartupSlice();
  };
  startupStep("提醒弹窗创建", createAlertWindow);
  setRemindHost();
  startupStep("提醒工具窗创建", [](HINSTANCE) {
    remind::ui::createRemindWindow();
    hub.remindWnd = remind::ui::remindWindow();
  });
  startupStep("设置窗创建", createSettingsWindow);
  startupStep("天气窗创建", createWeatherWindow);
  startupStep("工具管理窗创建", createToolsAdminWindow);
  startupStep("AI 说明窗创建", createAIHelpWindow);
  startupStep("编辑窗创建", [](HINSTANCE) { remind::ui::createEditWindow(); });
  startupStep("裁切窗创建", createHubCrop);
  startupStep("重复策略窗创建", [](HINSTANCE) { remind::ui::createRepeatWindow(); });
  startupStep("抽屉窗创建", createDrawerWindow);
  startupStep("桌宠窗创建", createHubPet);
  wireCompanions();
}

// Every window that shows in the task bar or has a title bar of its own
// gets its icon; a window that was not made is skipped.
void applyWindowIcons() {
  const std::pair<HWND, const char*> icons[] = {{hub.mainWnd, "hx-box.ico"},        {settingsWindow(), "hx-box.ico"},
                                                {toolsAdminWindow(), "hx-box.ico"}, {hub.remindWnd, "hx-remind.ico"},
                                                {aiHelpWindow(), "hx-box.ico"},     {pet::petWindow(), "hx-pet.ico"},
                                                {drawerWindow(), "hx-drawer.ico"}};
  for (const auto& [w, name] : icons)
    if (w) setWindowIcon(w, name);
}

void finishWindows() {
  applyWindowIcons();
  markStartup("窗口图标装载");
  updatePetToggleText();
  hx::enableDarkTitleBar(hub.mainWnd);
  panelClockFollowVisibility();
  startStatusWorker();
}

// The tray, the reminder trigger, the routes let through, then the
// workers: weather, pomodoro tick and the tools that start with the hub.
void startBackgroundWork() {
  if (!addTray()) hx::LogLine("托盘图标创建失败（功能不受影响）");
  hub.trigger = new remind::Trigger(*hub.reminders, *hub.alerts, joinPath(hub.dataDir, "remind.log"));
  if (hub.routesReady) SetEvent(hub.routesReady);

  hub.trigger.load()->Start();
  weatherInit();
  weatherStartLoop();
  hub.pom->StartTick();
  std::thread([] {
    Sleep(300);
    hub.launcher->autostartTools([](const std::string& id) { return toolEnabled(hub.toolStore.get(), id); });
  }).detach();
}

}  // namespace

void runUI(const HubOptions& o) {
  hub.settings = o.settings;
  hub.dataDir = o.dataDir;
  hub.reminders = o.reminders;
  hub.pom = o.pom;
  hub.alerts = o.alerts;
  hxui::InitDpiCompat();
  hub.inst = GetModuleHandleW(nullptr);
  hub.trayIcon = appTrayIcon(hub.inst);
  setWeatherHostOfHub();
  setCompanionHubs();

  registerHubClasses();
  loadToolsAndScale();
  makeLauncherAndSalary();
  createPanel();
  // With the panel made and the pet's place settled, the channel comes up:
  // its routes wait in afterStart until the rest is built, so a caller finds
  // the hub answering while the panel paints and the other windows are made.
  settleHubPetPlace();
  // Set before the channel answers: a reminder changed through it while the
  // reminder window and the trigger are still being made reaches them once
  // they exist (each reads the store when made).
  hub.reminders->SetOnChange([] {
    if (HWND r = hub.remindWnd) PostMessageW(r, kMsgReload, 0, 0);
    if (remind::Trigger* t = hub.trigger) t->Kick();  // its next moment may have moved
  });
  if (o.serve) o.serve();
  showMainWindowEarly();
  pumpStartupSlice();
  createLaterWindows();
  finishWindows();
  startBackgroundWork();

  hub.starting = false;
  if (hub.quitPending && hub.mainWnd) DestroyWindow(hub.mainWnd);  // asked while the windows were made
  hx::LogLine("UI: 进入消息循环");
  pumpMessages();
  removeTray();
}

}  // namespace hx::box
