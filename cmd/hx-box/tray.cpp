// The hub's notification-area icon, its balloons and its right-click menu,
// and the two panel operations the tray shares with the panel.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/pet_glue.h"
#include "cmd/hx-box/tray_model.h"
#include "cmd/hx-box/weather/weather_ui.h"
#include "cmd/hx-box/window.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/errmsg.h"
#include "frame/win/win.h"
#include "remind/pomodoro.h"
#include "remind/win/ui.h"

namespace hx::box {
namespace {

// The tray's own state; touched on the main thread only.
struct HubTray {
  hx::TrayIcon icon;
  TrayMenuModel lastMenu;  // the menu last shown: its tool entries map back to tool ids
};
// Process-wide: the process has one tray icon; the main window's procedure and
// the shell's TaskbarCreated notice reach it here.
HubTray tr;

}  // namespace

void trayPomStart() {
  if (std::string e = hub.pom ? hub.pom->Start() : ""; !e.empty())
    remind::ui::setHintColor("番茄钟：" + hx::errMsg(e), false);
  remind::ui::showRemindWindow();
}

void trayPomPause() {
  if (hub.pom) {
    hx::json::Value s = hub.pom->Snapshot();
    bool paused = s.contains("state") && s["state"].is_string() && s["state"].get<std::string>() == "暂停";
    (void)(paused ? hub.pom->Resume() : hub.pom->Pause());  // its refusals are not reported here
  }
  remind::ui::showRemindWindow();
}

bool addTray() { return tr.icon.add(hub.mainWnd, kMsgTray, hub.trayIcon, "禾岫工具箱（工具启动台 + 定时提醒）"); }

void removeTray() { tr.icon.remove(); }

void trayBalloon(const std::string& title, const std::string& text) { tr.icon.balloon(title, text); }

void showMain() {
  if (!hub.mainWnd) return;
  ShowWindow(hub.mainWnd, IsIconic(hub.mainWnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hub.mainWnd);
  InvalidateRect(hub.mainWnd, nullptr, FALSE);
}

void showTrayMenu() {
  TrayMenuFacts f;
  f.enabled = [](const std::string& id) { return toolEnabled(hubToolStore(), id); };
  f.haveRemind = remind::ui::remindWindow() != nullptr;
  f.haveWeather = weatherWindow() != nullptr;
  f.havePet = hubPetExists();
  f.petShown = hubPetShown();
  TrayMenuModel m = buildTrayMenu(f);
  std::vector<hx::MenuEntry> entries;
  for (const MenuEntry& e : m.entries) {
    if (e.id >= kCmdToolBase) tr.lastMenu.toolIDs = m.toolIDs;
    entries.push_back({e.id, e.text, e.grayed});
  }
  UINT id = hx::trayPopupMenu(hub.mainWnd, entries);
  switch (id) {
    case kCmdOpen: showMain(); return;
    case kCmdQuit: hubQuit(); return;
    case kCmdSettings: openSettingsWindow(hub.mainWnd); return;
    case kCmdToolsAdmin: openToolsAdmin(); return;
    case kCmdRemind: remind::ui::showRemindWindow(); return;
    case kCmdPomStart: trayPomStart(); return;
    case kCmdPomPause: trayPomPause(); return;
    case kCmdWeather: openWeatherWindow(); return;
    case kCmdPetToggle: hubPetToggle(); return;
    default: break;  // 0: dismissed; the greyed entries cannot be chosen
  }
  if (id >= kCmdToolBase && id < kCmdToolBase + tr.lastMenu.toolIDs.size()) {
    const std::string& tool = tr.lastMenu.toolIDs[id - kCmdToolBase];
    if (tool.empty()) return;
    if (const ToolMeta* row = toolByID(tool)) panelHint("正在启动 " + row->label + "…");
    // The launch waits for the tool's window; a worker does that so the
    // hub's windows keep answering meanwhile.
    launchOnWorker(tool, LaunchFrom::Tray);
  }
}

}  // namespace hx::box
