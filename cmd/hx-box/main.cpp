// Process entry of hxbox.exe: the start its record describes (`ai` first a
// one-shot machine-command client; the start flags, the log and the port),
// its data (settings, reminders, pomodoro), then the resident hub (main
// panel, control channel, tools autostart, message loop).
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmd/hx-box/actions.h"
#include "cmd/hx-box/hub.h"
#include "frame/ai.h"
#include "frame/duration.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/fsutil.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/json.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "remind/pomodoro.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"

namespace hx::box {

using remind::Settings;
using remind::SettingsStore;
using remind::initSettingsAndDurations;
using remind::validateMinutes;

namespace {

int hubMain(const std::vector<std::string>& args) {
  std::string *workFlag = nullptr, *breakFlag = nullptr;
  bool* audit = nullptr;
  HubOptions o;
  hx::ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](hx::FlagSet& fs) {
    workFlag = fs.String("work", "", "番茄钟工作时长（分钟，可用 6s/90s/25m 后缀，默认 25）");
    breakFlag = fs.String("break", "", "番茄钟休息时长（分钟，可用 3s/5m 后缀，默认 5）");
    audit = fs.Bool("audit", false, "开启布局/文本自检日志（等价 HXUI_LAYOUT_DEBUG=1，便于真机验图）");
  };
  // The settings, the reminder store, the alert queue and the pomodoro, made
  // before the guard (a second start reads them too) and kept as long as the
  // process: the channel's threads and the workers use them until it ends.
  h.before = [&](const hx::Started& s) {
    if (*audit) SetEnvironmentVariableW(L"HXUI_LAYOUT_DEBUG", L"1");
    std::unique_ptr<SettingsStore> store;
    hx::Duration work{}, brk{};
    if (std::string e = initSettingsAndDurations(s.dataDir, *workFlag, *breakFlag, &store, &work, &brk); !e.empty()) {
      hx::LogLine(e);
      return 1;
    }
    hx::remind::StoreOptions so;
    so.addDefaults = [st = store.get()] {
      Settings v = st->Get();
      return std::make_pair(v.LeadDefault, v.SnoozeDefault);
    };
    std::string storeErr;
    o.reminders = hx::remind::Store::Open(s.dataDir, so, &storeErr).release();
    if (!o.reminders) {
      hx::LogLine("初始化提醒数据失败: " + storeErr);
      return 1;
    }
    o.alerts = new hx::remind::AlertQueue();
    hx::remind::PomodoroOptions po;
    po.validateMinutes = validateMinutes;
    o.pom = hx::remind::Pomodoro::Load(s.dataDir, work, brk, *o.alerts, po).release();
    o.settings = store.release();
    hx::LogLine(std::string("禾岫提醒 v") + kHubVersion + "  数据目录: " + s.dataDir + "  番茄钟: 工作 " +
                hx::fmtDur(work) + " / 休息 " + hx::fmtDur(brk));
    return 0;
  };
  h.onOther = [] {
    giveWayToRunningHub();
    hx::LogLine("禾岫提醒已退出");
  };
  h.windowServes = true;
  h.routes = [](hx::http::Server& srv, int port) { registerRoutes(srv, hubChannel(port)); };
  h.run = [&](const hx::Started& s) {
    // hx-remind keeps the same files when it is given this folder, and each
    // program writes the whole store from what it holds: the two never run
    // on one folder. The hub holds the standalone program's guard of the
    // folder as well, and leaves when that program already has it, showing
    // its window.
    const std::string key = hx::folderGuardKey(s.dataDir);
    hx::SingleInstanceOptions guard;
    guard.onOther = [&key] {
      AllowSetForegroundWindow(ASFW_ANY);
      (void)hx::setShowEvent(std::string(hx::ids::hxRemind.showEvent) + "-" + key);  // an older copy has none
      hx::LogLine("禾岫提醒正在使用该数据目录，已打开它的主窗口；禾岫工具箱未启动");
    };
    if (!hx::acquireSingleInstance(std::string(hx::ids::hxRemind.mutex) + "-" + key, "", guard)) return 0;
    o.dataDir = s.dataDir;
    o.serve = s.serve;
    runUI(o);
    hx::LogLine("禾岫提醒已退出");
    return 0;
  };
  return hx::startProgram(hx::ids::hxbox, h, args);
}

}  // namespace
}  // namespace hx::box

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::box::markProcessStart();
  // A fault is logged with the calling frames; anything thrown names the main
  // thread. Worker threads (control channel, autostart) end with the process.
  hx::EntryOptions o;
  o.unknownText = "未知异常";
  o.thrownSuffix = "\n(主线程)";
  o.faultFrames = true;
  // The toolkit takes its own "-scale" arguments first and sets the hub's profile.
  hx::runProgram(
      o, [] { return hxui::Start("hxbox"); }, hx::box::hubMain);
}
