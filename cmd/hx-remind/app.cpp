// hx-remind's windows, tray, control channel and message loop.
#include "cmd/hx-remind/app.h"

#include <windows.h>

#include <thread>

#include "cmd/hx-box/remind_routes.h"
#include "cmd/hx-box/schema.h"
#include "cmd/hx-box/settings.h"
#include "frame/errmsg.h"
#include "frame/http.h"
#include "frame/httpapi.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win.h"
#include "hxui/layout_audit.h"
#include "hxui/theme.h"
#include "remind/pomodoro.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::remind_app {

// Shared by the windows, the tray and the channel's callbacks. The store, alerts, trigger and
// pomodoro pointers must be set before runUI, which uses them unchecked.
AppState app;

namespace {

namespace ui = hx::remind::ui;

// mainMessage accepts WM_COMMAND ids from kCmdOpen to kCmdPet, 4001 to 4005, so a new command
// needs an id in that range or a wider test there.
constexpr UINT kCmdOpen = 4001, kCmdPomStart = 4002, kCmdPomPause = 4003, kCmdQuit = 4004, kCmdPet = 4005;
constexpr UINT_PTR kTimerMain = 1;

void refreshPom() { ui::refreshPomUI(); }

// One tray menu command; also taken as WM_COMMAND, so scripts and tests
// can reach the menu's commands without the menu.
void trayCommand(unsigned id) {
  HWND w = app.mainWnd;
  // An id that matches no case does nothing, which covers a 0 from a menu closed without a choice.
  switch (id) {
    case kCmdOpen: showMain(); break;
    case kCmdPomStart:
      if (std::string e = app.pom->Start(); !e.empty()) ui::setHintColor("番茄钟：" + e, false);
      refreshPom();
      break;
    case kCmdPomPause: {
      hx::json::Value s = app.pom->Snapshot();
      // Any state other than 暂停, a missing one included, counts as not paused and leads to Pause.
      bool paused = s.contains("state") && s["state"].is_string() && s["state"].get<std::string>() == "暂停";
      if (paused)
        app.pom->Resume();
      else
        app.pom->Pause();
      refreshPom();
      break;
    }
    // Sends WM_DESTROY before it returns; mainMessage then ends the message loop, and runUI goes
    // on to remove the tray icon.
    case kCmdQuit: DestroyWindow(w); break;
    case kCmdPet: petSetVisible(!petShown()); break;
  }
}

void showTrayMenu() {
  HWND w = app.mainWnd;
  unsigned id = hx::trayPopupMenu(w, {{kCmdOpen, "打开主窗口"},
                                      {kCmdPet, petShown() ? "隐藏宠物" : "显示宠物"},
                                      {kCmdPomStart, "立即开始番茄"},
                                      {kCmdPomPause, "暂停番茄"},
                                      {0, ""},
                                      {kCmdQuit, "退出"}});
  // Windows wants a message posted after a tray icon's menu, or the next menu may not close
  // properly. It goes out before trayCommand, which may destroy w.
  PostMessageW(w, WM_NULL, 0, 0);
  trayCommand(id);
}

// The main window's own messages besides those of the reminder window.
bool mainMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* res) {
  if (app.tray.readdOn(msg)) return *res = 0, true;
  switch (msg) {
    case WM_DESTROY:
      // Set first, so that the store and alert callbacks stop posting to a window that is going
      // away; app.mainWnd is not cleared here.
      app.quitting = true;
      KillTimer(h, kTimerMain);
      PostQuitMessage(0);
      return *res = 0, true;
    case kMsgTray:
      // The low word of lp is the mouse message. A double click can bring the window forward more
      // than once, which does no harm, and a second start of the program posts WM_LBUTTONDBLCLK
      // here for the same effect.
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showMain(); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return *res = 0, true;
    case kMsgPump: pumpAlerts(); return *res = 0, true;
    case WM_COMMAND:
      // lp is 0 for menu and posted commands and a window handle for a control's notification, so
      // the window's own buttons never reach trayCommand.
      if (lp == 0 && LOWORD(wp) >= kCmdOpen && LOWORD(wp) <= kCmdPet) {
        trayCommand(LOWORD(wp));
        return *res = 0, true;
      }
      return false;
    case kMsgPetText: ui::updatePetToggleText(); return *res = 0, true;
    case kMsgPetJobs: return *res = 0, true;  // the pet's job queue is served here once the pet joins
  }
  return false;
}

// Hands the shared reminder windows their data, sizes and callbacks. It has to run before
// createRemindWindow, since the main window's messages reach mainMessage through this host.
void setRemindHost() {
  ui::Host h;
  h.form = ui::Form::Standalone;
  h.inst = app.inst;
  h.icon = app.icon;
  h.store = app.store;
  h.pom = app.pom;
  h.remindW = 980;
  h.remindH = 700;
  h.errMsg = [](std::string_view e) { return std::string(e); };
  h.test = [](const remind::Reminder& r) {
    if (app.trigger) app.trigger->Test(r);
  };
  h.pomMinutes = [] {
    box::Settings s = app.settings->Get();
    return std::pair{s.WorkMin, s.BreakMin};
  };
  h.savePomMinutes = [](double work, double brk) {
    // Both lengths change inside one Update, so they are saved together; the returned text is
    // empty on success.
    return app.settings->Update([&](box::Settings& s) {
      s.WorkMin = work;
      s.BreakMin = brk;
    });
  };
  h.parseMinutes = [](std::string_view t, std::string* err) { return box::parseMinutesInput(t, err); };
  h.minutesText = box::plainNumber;
  h.log = [](const std::string& m) { hx::LogLine(m); };
  h.trace = [](const std::string& win, const std::string& text) { hx::LogLine("界面提示[" + win + "] " + text); };
  h.fatal = [](const std::string& m) { hx::FatalLine(m); };
  h.petShown = petShown;
  h.petToggle = petToggle;
  h.openSettings = [] { openSettingsWindow(app.mainWnd, false); };
  h.onMessage = mainMessage;
  ui::setHost(std::move(h));
}

// Serves the control channel. The routes closure copies rd and port, because this function's
// locals are gone by the time a request comes.
void startHTTP(int port) {
  box::RemindDeps rd;
  rd.store = app.store;
  rd.pom = app.pom;
  rd.settings = app.settings;
  rd.standalone = true;
  rd.test = [](const remind::Reminder& r) { app.trigger->Test(r); };
  // Route handlers may run off the window thread, so both sync hooks post a message and return at
  // once, leaving the window thread to change the controls.
  rd.pomSync = [] {
    if (HWND w = app.mainWnd) PostMessageW(w, ui::kMsgPomSync, 0, 0);
  };
  rd.petSync = [] {
    if (HWND w = app.mainWnd) PostMessageW(w, kMsgPetText, 0, 0);
  };
  hx::ChannelStart c;
  c.port = port;
  c.routes = [rd, port](hx::http::Server& s) {
    s.Handle("/api/ai/schema", [port](const hx::http::Request&, hx::http::Response& w) {
      hx::http::writeJSON(w, box::aiSchema(port, box::Edition::Remind));
    });
    for (auto& [pattern, h] : box::remindRoutes(rd)) s.Handle(pattern, h);
    // "/api/pet" and "/api/pet/" are registered with the pet when it joins;
    // until then they answer 404 like any unknown route.
  };
  hx::startChannel(c);
}

void runMessageLoop() {
  hx::MessageLoop loop;
  loop.firstIdle = [] {
    if (app.mainWnd) {
      // SW_SHOWNA shows the window without activating it, so starting the program does not take
      // the focus. UpdateWindow then paints it at once, before the layout audit below.
      ShowWindow(app.mainWnd, SW_SHOWNA);
      hx::enableDarkTitleBar(app.mainWnd);
      UpdateWindow(app.mainWnd);
    }
    hx::LogLine("UI: 主窗口已显示，进入轮询消息循环");
    if (app.mainWnd && hxui::AuditEnabled()) hxui::AuditHost(app.mainWnd);
  };
  // Alerts are pumped when the loop is idle as well as on kMsgPump.
  loop.idle = pumpAlerts;
  hx::runMessageLoop(loop);
}

}  // namespace

// The list is reloaded before the window appears, so it does not come up with old rows.
void showMain() {
  if (!app.mainWnd) return;
  ui::reloadList();
  ShowWindow(app.mainWnd, SW_SHOW);
  hx::enableDarkTitleBar(app.mainWnd);
  SetForegroundWindow(app.mainWnd);
}

void mainHint(const std::string& text) { ui::setHintColor(text, false); }

// Answers from the saved setting and not from a window; without settings the pet counts as hidden.
bool petShown() { return app.settings && app.settings->Get().PetVisible; }

void petSetVisible(bool on) {
  if (app.settings) {
    // A failed save is only logged. The message below is posted either way, and the toggle's text
    // is then refreshed on the window thread.
    if (std::string e = app.settings->Update([on](box::Settings& s) { s.PetVisible = on; }); !e.empty())
      hx::LogLine("保存宠物显示状态失败: " + e);
  }
  if (app.mainWnd) PostMessageW(app.mainWnd, kMsgPetText, 0, 0);
}

void petToggle() { petSetVisible(!petShown()); }

void petRefreshAvatar() {}

// Runs on the thread that owns the windows and returns when the message loop ends. The steps
// depend on their order: icon, window classes, windows, callbacks, tray, channel, and last the
// trigger and the pomodoro tick.
void runUI(int port, bool httpOn) {
  // Must come before the first window is made, as Windows fixes the process's DPI awareness by
  // then.
  SetProcessDPIAware();
  app.inst = GetModuleHandleW(nullptr);
  app.icon = hx::createAppIcon(app.inst, true);
  // The icon in the program's resources replaces the drawn one when it loads; otherwise the drawn
  // one stays. The alert class and the tray take app.icon later, so it has to be settled here.
  if (HICON res = HICON(LoadImageW(app.inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) app.icon = res;
  auto [big, small] = hx::winIconPair(app.icon);

  registerAlertClass();  // a failure ends the program

  setRemindHost();
  ui::createRemindWindow();  // registers HexiuRemindMain; a failure ends the program
  app.mainWnd = ui::remindWindow();
  hx::winIconApply(app.mainWnd, big, small);
  createAlertWindow();
  createSettingsWindow();
  ui::createEditWindow();
  // The avatar crop window is created here with the pet.
  ui::createRepeatWindow();
  // The trash window was made with the main window.
  // The pet and its bubble are created here when the pet joins.
  ui::updatePetToggleText();
  hx::enableDarkTitleBar(app.mainWnd);

  // The store can change on a channel thread, so the callback only posts, and the list is reloaded
  // on the window thread.
  app.store->SetOnChange([] {
    if (!app.quitting && app.mainWnd) PostMessageW(app.mainWnd, ui::kMsgReload, 0, 0);
  });
  app.alerts->SetWake([] {
    if (!app.quitting && app.mainWnd) PostMessageW(app.mainWnd, kMsgPump, 0, 0);
  });
  // With no timer procedure, each one-second tick arrives as WM_TIMER at the main window;
  // WM_DESTROY stops it.
  SetTimer(app.mainWnd, kTimerMain, 1000, nullptr);

  if (!app.tray.add(app.mainWnd, kMsgTray, app.icon, "禾岫提醒（定时提醒 + 番茄钟）"))
    hx::LogLine("托盘图标创建失败（功能不受影响）");
  if (httpOn)
    startHTTP(port);
  else
    hx::LogLine("HTTP 控制通道已关闭（--no-http）");
  // Started last, so that a reminder due at once finds the wake callback, the popup and the tray
  // icon in place.
  app.trigger->Start();
  app.pom->StartTick();

  hx::LogLine("UI: 进入消息循环");
  runMessageLoop();
  app.tray.remove();
}

}  // namespace hx::remind_app
