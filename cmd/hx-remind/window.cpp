// hx-remind's windows, tray, what its control channel reaches, and the
// message loop.
#include "cmd/hx-remind/window.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/duration.h"
#include "frame/errmsg.h"
#include "frame/handoff.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/layout_audit.h"
#include "hxui/theme.h"
#include "pet/win/pet.h"
#include "remind/pomodoro.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::remind_app {

// Process-wide: the program's one record, which its windows, its tray and the
// channel's threads share.
AppState app;

namespace {

namespace ui = hx::remind::ui;

// mainMessage accepts WM_COMMAND by the range kCmdOpen to kCmdPet, so these ids must stay
// contiguous with those two at the ends. A new 4006 could work from the tray menu, which calls
// trayCommand directly, but not as WM_COMMAND.
constexpr UINT kCmdOpen = 4001, kCmdPomStart = 4002, kCmdPomPause = 4003, kCmdQuit = 4004, kCmdPet = 4005;

void refreshPom() { ui::refreshPomUI(); }

// ---- the pet's job queue: the one way other threads reach the pet ----
constexpr size_t kJobsCap = 64;

void petAsync(std::function<void()> job) {
  {
    // The lock covers only the queue; the message is posted after it is released. With 64 jobs
    // waiting, a 65th pushes out the first, which then never runs.
    std::lock_guard lk(app.petJobs.mu);
    auto& jobs = app.petJobs.items;
    if (jobs.size() >= kJobsCap) jobs.pop_front();  // a full queue loses its oldest job
    jobs.push_back(std::move(job));
  }
  // The job is queued before the post, so the handler finds it. Without a main window it stays
  // queued until a later post.
  if (HWND w = app.mainWnd) PostMessageW(w, kMsgPetJobs, 0, 0);
}

bool petRunSync(std::function<void()> job, int timeoutMs) {
  // The job runs only when the main thread handles kMsgPetJobs, so call this from other threads:
  // the main thread cannot serve the queue while it waits here.
  return hx::runAndWait(petAsync, std::move(job), timeoutMs);
}

void runPetJobs() {
  std::deque<std::function<void()>> now;
  {
    // The queue is swapped out and run without the lock, so a job may call petAsync itself without
    // deadlocking; what it adds waits for its own message. A later message may find the queue
    // already empty, which does nothing.
    std::lock_guard lk(app.petJobs.mu);
    now.swap(app.petJobs.items);
  }
  for (auto& j : now) j();
}

std::string nickname() { return app.settings ? app.settings->Get().Nickname : ""; }

// The pet and its bubble draw everything themselves, so the toolkit's log
// has no boxes of theirs: their audit's outcome goes to the run log.
void auditToLog(HWND h, const char* name) {
  if (!h || !hxui::AuditEnabled()) return;
  hx::LogLine(hx::Sprintf("界面自检 %s: 问题 %d 个", {name, int(hxui::AuditHost(h).size())}));
}

// The bubble says a line without buttons; its first showing is audited.
void petLine(const std::string& text, int durationMs) {
  pet::petBubbleShowButtons(text, "", {}, durationMs);
  // The flag is set only once the bubble is really showing, so a line that brings up no bubble
  // leaves the audit to a later one.
  if (!app.bubbleAudited && pet::bubbleShowing()) {
    app.bubbleAudited = true;
    auditToLog(pet::bubbleWindow(), "bubble");
  }
}

using pet::kMenuAvatar, pet::kMenuHide, pet::kMenuMain, pet::kMenuName, pet::kMenuPom, pet::kMenuQuit;

void buildPetMenu(HMENU m) {
  AppendMenuW(m, MF_STRING, kMenuMain, L"打开主窗口");
  pet::appendPetMenuItems(m);
}

void petMenuCommand(int id) {
  switch (id) {
    case kMenuMain: showMain(); break;
    case kMenuPom:
      // The main window opens whether or not the start succeeded, since the refusal is shown as a
      // hint there.
      if (std::string e = app.pom->Start(); !e.empty()) ui::setHintColor("番茄钟：" + e, false);
      refreshPom();
      showMain();
      break;
    case kMenuAvatar:
    // Both items lead to the same window. The pet's window becomes its owner and stays disabled
    // until the settings close.
    case kMenuName: openSettingsWindow(pet::petWindow()); break;
    case kMenuHide: pet::petSetVisible(false); break;
    case kMenuQuit:
      // Destroying the main window is the way out: its WM_DESTROY sets quitting and ends the
      // message loop.
      if (app.mainWnd) DestroyWindow(app.mainWnd);
      break;
  }
}

void createRemindPet() {
  // The callbacks read app.settings when called, so the pet gets the current position, visibility
  // and nickname, not those of start-up.
  pet::Host h;
  h.profile = pet::standaloneProfile();
  h.inst = app.inst;
  h.dataDir = app.dataDir;
  h.savedPos = [] {
    remind::Settings s = app.settings->Get();
    return pet::Point{int(s.PetX), int(s.PetY)};
  };
  h.savePos = [](int x, int y) { (void)app.settings->Update([&](remind::Settings& s) { s.PetX = x, s.PetY = y; }); };
  h.savedVisible = [] { return app.settings->Get().PetVisible; };
  h.saveVisible = [](bool on) { (void)app.settings->Update([&](remind::Settings& s) { s.PetVisible = on; }); };
  h.nickname = nickname;
  h.onClick = [] { petLine(pet::petHelloLine(nickname()), 3000); };
  h.onDoubleClick = showMain;
  h.onVisible = [](bool) { ui::updatePetToggleText(); };
  h.buildMenu = buildPetMenu;
  h.menuCommand = petMenuCommand;
  h.async = petAsync;
  h.snooze = [](int64_t id, hx::Duration by) { return app.store->Snooze(id, by); };
  // This program shows an error's own text.
  h.userText = [](const std::string& e) { return e; };
  h.afterCrop = [] {
    // The settings window holds its own rendered thumbnail, which would keep the old picture after
    // a crop.
    refreshSettingsThumb();
    mainHint("头像已更新（256×256）");
  };
  pet::createPetWindow(std::move(h));
}

// One tray menu command; also taken as WM_COMMAND, so scripts and tests
// can reach the menu's commands without the menu.
void trayCommand(unsigned id) {
  HWND w = app.mainWnd;
  // An id without a case, such as 0, does nothing.
  switch (id) {
    case kCmdOpen: showMain(); break;
    case kCmdPomStart:
      if (std::string e = app.pom->Start(); !e.empty()) ui::setHintColor("番茄钟：" + e, false);
      refreshPom();
      break;
    case kCmdPomPause: {
      hx::json::Value s = app.pom->Snapshot();
      // The type is checked before get, which throws on a value that is no string. A missing or
      // odd state counts as not paused, so the command then pauses.
      bool paused = s.contains("state") && s["state"].is_string() && s["state"].get<std::string>() == "暂停";
      (void)(paused ? app.pom->Resume() : app.pom->Pause());  // its refusals are not reported here, as in the hub
      refreshPom();
      break;
    }
    case kCmdQuit: DestroyWindow(w); break;
    // This is the program's own petSetVisible, which also works without a pet window, unlike
    // pet::petSetVisible.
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
  // Windows needs a message posted to the owner after a tray menu, or the next one may close at
  // once. It goes out before the command, as Quit destroys the window.
  PostMessageW(w, WM_NULL, 0, 0);
  trayCommand(id);
}

// The main window's own messages besides those of the reminder window.
bool mainMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* res) {
  // Returning true means the message is handled and *res is its result; false leaves it to the
  // reminder window.
  if (app.tray.readdOn(msg)) return *res = 0, true;
  switch (msg) {
    case WM_DESTROY:
      // app.mainWnd is not cleared here, so this flag is what stops the store's and the alert
      // queue's callbacks from posting to the destroyed window.
      app.quitting = true;
      PostQuitMessage(0);
      return *res = 0, true;
    case kMsgTray:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showMain(); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return *res = 0, true;
    case kMsgPump: pumpAlerts(); return *res = 0, true;
    case WM_COMMAND:
      // A zero lp marks a menu or posted command; a control's notification carries the control's
      // handle there and is passed on.
      if (lp == 0 && LOWORD(wp) >= kCmdOpen && LOWORD(wp) <= kCmdPet) {
        trayCommand(LOWORD(wp));
        return *res = 0, true;
      }
      return false;
    case kMsgPetText: ui::updatePetToggleText(); return *res = 0, true;
    case kMsgPetJobs: runPetJobs(); return *res = 0, true;
  }
  return false;
}

void setRemindHost() {
  // inst, icon, store and pom are copied now, so app must be filled before this runs. The trigger
  // and the settings are looked up at each call instead.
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
    remind::Settings s = app.settings->Get();
    return std::pair{s.WorkMin, s.BreakMin};
  };
  h.savePomMinutes = [](double work, double brk) {
    // Both lengths change in one Update, so work and break are stored together; its error text
    // goes back to the caller.
    return app.settings->Update([&](remind::Settings& s) {
      s.WorkMin = work;
      s.BreakMin = brk;
    });
  };
  h.parseMinutes = [](std::string_view t, std::string* err) { return remind::parseMinutesInput(t, err); };
  h.minutesText = remind::plainNumber;
  h.log = [](const std::string& m) { hx::LogLine(m); };
  h.trace = [](const std::string& win, const std::string& text) { hx::LogLine("界面提示[" + win + "] " + text); };
  h.fatal = [](const std::string& m) { hx::FatalLine(m); };
  h.petShown = petShown;
  h.petToggle = petToggle;
  h.openSettings = [] { openSettingsWindow(app.mainWnd); };
  h.onMessage = mainMessage;
  ui::setHost(std::move(h));
}

}  // namespace

ChannelDeps channelDeps() {
  // These callbacks are for the channel's threads, so they must not touch windows directly: the
  // sync ones post a message, and the pet's visibility goes through the job queue.
  ChannelDeps d;
  remind::RemindDeps& rd = d.remind;
  rd.store = app.store;
  rd.pom = app.pom;
  rd.settings = app.settings;
  rd.standalone = true;
  rd.test = [](const remind::Reminder& r) { app.trigger->Test(r); };
  rd.pomSync = [] {
    if (HWND w = app.mainWnd) PostMessageW(w, ui::kMsgPomSync, 0, 0);
  };
  rd.petSync = [] {
    if (HWND w = app.mainWnd) PostMessageW(w, kMsgPetText, 0, 0);
  };
  // The job holds its own copy of the flag, since it may still be queued when the wait times out
  // after 2 s.
  rd.petSetVisible = [](bool on) { petRunSync([on] { petSetVisible(on); }, 2000); };
  pet::PetDeps& pd = d.pet;
  pd.settings = app.settings;
  pd.dataDir = app.dataDir;
  pd.windowExists = [] { return pet::petWindow() != nullptr; };
  pd.async = petAsync;
  pd.runSync = petRunSync;
  // setVisible, say and refreshAvatar act on the pet at once and so belong inside a job given to
  // async or runSync.
  pd.setVisible = petSetVisible;
  pd.say = [](const std::string& t) { petLine(t, 5000); };
  pd.refreshAvatar = petRefreshAvatar;
  return d;
}

namespace {

void runMessageLoop() {
  hx::MessageLoop loop;
  loop.firstIdle = [] {
    if (app.mainWnd) {
      // Started by the user, it opens in front with the keys in its title box.
      ShowWindow(app.mainWnd, SW_SHOW);
      SetForegroundWindow(app.mainWnd);
      hx::enableDarkTitleBar(app.mainWnd);
      UpdateWindow(app.mainWnd);
    }
    hx::LogLine("UI: 主窗口已显示，进入轮询消息循环");
    // The audits come after the windows are shown; a pet hidden by its saved setting is skipped.
    if (app.mainWnd && hxui::AuditEnabled()) hxui::AuditHost(app.mainWnd);
    if (HWND p = pet::petWindow(); p && IsWindowVisible(p)) auditToLog(p, "pet");
  };
  loop.idle = pumpAlerts;
  hx::runMessageLoop(loop);
}

}  // namespace

void showMain() {
  if (!app.mainWnd) return;
  // Reloaded before showing, so the window does not come up with old rows.
  ui::reloadList();
  ShowWindow(app.mainWnd, SW_SHOW);
  hx::enableDarkTitleBar(app.mainWnd);
  SetForegroundWindow(app.mainWnd);
}

void mainHint(const std::string& text) { ui::setHintColor(text, false); }

bool petShown() {
  if (pet::petWindow()) return pet::petShown();
  // The same setting that petSetVisible writes when there is no pet window, so petToggle still
  // flips it. Without settings the answer is false.
  return app.settings && app.settings->Get().PetVisible;
}

void petSetVisible(bool on) {
  if (pet::petWindow()) return pet::petSetVisible(on);  // saves, then the pet button follows
  if (app.settings) {
    if (std::string e = app.settings->Update([on](remind::Settings& s) { s.PetVisible = on; }); !e.empty())
      hx::LogLine("保存宠物显示状态失败: " + e);
  }
  // Posted even after a failed save: the button then reads the stored state again.
  if (app.mainWnd) PostMessageW(app.mainWnd, kMsgPetText, 0, 0);
}

void petToggle() { petSetVisible(!petShown()); }

// This program's bubble mirrors an alert without buttons: the same title and
// body for 8 s, and the pet hops.
void petMirrorAlert(const remind::AlertItem& a) {
  std::string name = nickname();
  if (name.empty()) name = "主人";
  std::string title, body;
  if (a.kind == "pomodoro") {
    title = name + "，番茄钟", body = a.detail;
  } else if (a.kind == "reminder") {
    // With no nickname, title "Tea", when "09:30" and a blank detail, the title is "主人，Tea" and
    // the body only "触发时间 09:30"; a detail with text adds a second line. Any other kind leaves the
    // title empty, so the pet hops without a bubble.
    title = name + "，" + a.title, body = "触发时间 " + a.when;
    if (std::string d(hx::TrimSpace(a.detail)); !d.empty()) body += "\n" + d;
  }
  pet::petHop();
  if (!title.empty()) pet::petBubbleShowButtons(title, body, {}, 8000);
}

void petRefreshAvatar() {
  // Qualified, as the bare name would call this function again.
  pet::petRefreshAvatar();
  refreshSettingsThumb();
}

void runUI(const std::function<bool()>& serve) {
  // Must come before the first window is created, or Windows may already have fixed the process's
  // DPI mode.
  SetProcessDPIAware();
  app.inst = GetModuleHandleW(nullptr);
  app.icon = hx::createAppIcon(app.inst, true);
  // The 16 x 16 icon resource replaces the drawn icon when it loads; otherwise the drawn one
  // stays.
  if (HICON res = HICON(LoadImageW(app.inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) app.icon = res;
  auto [big, small] = hx::winIconPair(app.icon);

  registerAlertClass();  // a failure ends the program

  // The reminder windows take their callbacks from this host, so it is set before they are
  // created.
  setRemindHost();
  ui::createRemindWindow();  // registers HexiuRemindMain; a failure ends the program
  app.mainWnd = ui::remindWindow();
  hx::winIconApply(app.mainWnd, big, small);
  createAlertWindow();
  createSettingsWindow();
  ui::createEditWindow();
  pet::createCropWindow(app.inst);
  ui::createRepeatWindow();
  // The trash window was made with the main window.
  createRemindPet();
  // Only now does petShown answer from the pet's window rather than from the saved setting.
  ui::updatePetToggleText();
  hx::enableDarkTitleBar(app.mainWnd);

  // Changes can come from the channel's threads, so the list is reloaded by message and not here.
  app.store->SetOnChange([] {
    if (!app.quitting && app.mainWnd) PostMessageW(app.mainWnd, ui::kMsgReload, 0, 0);
    if (app.trigger) app.trigger->Kick();  // its next moment may have moved
  });
  app.alerts->SetWake([] {
    if (!app.quitting && app.mainWnd) PostMessageW(app.mainWnd, kMsgPump, 0, 0);
  });

  if (!app.tray.add(app.mainWnd, kMsgTray, app.icon, "禾岫提醒（定时提醒 + 番茄钟）"))
    hx::LogLine("托盘图标创建失败（功能不受影响）");
  // The channel, the trigger and the pomodoro's tick start last, when the windows and callbacks
  // they post to are in place.
  serve();
  app.trigger->Start();
  app.pom->StartTick();

  hx::LogLine("UI: 进入消息循环");
  runMessageLoop();
  app.tray.remove();
}

}  // namespace hx::remind_app
