// Process entry of hx-remind.exe: the start its record describes (`ai`
// first, the start flags and the port), its own log, then the reminder
// program with its windows, tray, control channel, trigger loop and pomodoro.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmd/hx-remind/actions.h"
#include "cmd/hx-remind/window.h"
#include "frame/ai.h"
#include "frame/duration.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "remind/folders.h"
#include "remind/pomodoro.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"

namespace hx::remind_app {
namespace {

// The standard log: -log, else HX_REMIND_LOG, else the log folder's
// "hx-remind.log"; a file that cannot be opened leaves it on standard error.
// The start goes on either way: 0, the before hook's code.
int openLog(const std::string& flagValue) {
  std::string path(hx::TrimSpace(flagValue));
  if (path.empty()) path = hx::envOr(hx::ids::hxRemind.logVar, "");
  if (path.empty()) {
    (void)makeDirs(remind::userLogDir());  // a folder that cannot be made fails the open below
    path = remind::defaultLogPath();
  }
  (void)hx::LogToFile(path);  // without its file the log stays on standard error
  return 0;
}

// The data folder -data names, else the user's own.
std::string dataFolder(const std::string& flagValue) {
  std::string dir(hx::TrimSpace(flagValue));
  return dir.empty() ? remind::defaultDataDir() : dir;
}

// A second start on this store sets the show event: the main window comes
// forward as a click on the tray icon brings it.
void watchSecondStarts(void* event) {
  std::thread([ev = HANDLE(event)] {
    while (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0)
      if (HWND w = app.mainWnd) PostMessageW(w, kMsgTray, 0, WM_LBUTTONDBLCLK);
  }).detach();
}

int remindMain(const std::vector<std::string>& args) {
  std::string *dataFlag = nullptr, *workFlag = nullptr, *breakFlag = nullptr, *logFlag = nullptr;
  hx::ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](hx::FlagSet& fs) {
    dataFlag = fs.String("data", "",
                         "数据目录（默认 %APPDATA%\\Hexiu\\HxRemind，存放 reminders.json / pom.json / remind.log）");
    workFlag = fs.String("work", "", "番茄钟工作时长（分钟，可用 6s/90s/25m 后缀，默认 25）");
    breakFlag = fs.String("break", "", "番茄钟休息时长（分钟，可用 3s/5m 后缀，默认 5）");
    logFlag = fs.String("log", "", "日志文件路径（windowsgui 无控制台时便于排查）");
  };
  h.before = [&](const hx::Started&) { return openLog(*logFlag); };
  // One copy per data folder, however it is named: each copy writes the
  // whole store from what it holds, so two would give their adds the same
  // ids and the file would keep only the last writer's. A second start shows
  // the first one's main window and leaves.
  h.guardKey = [&] { return hx::folderGuardKey(dataFolder(*dataFlag)); };
  h.onOther = [&] {
    AllowSetForegroundWindow(ASFW_ANY);  // the first copy may bring its window to the front
    // The hub holds the same guard for the folder it keeps its reminders in,
    // and has no such event.
    if (hx::setShowEvent(std::string(hx::ids::hxRemind.showEvent) + "-" + hx::folderGuardKey(dataFolder(*dataFlag))))
      hx::LogLine("已有一个禾岫提醒在使用该数据目录，已打开它的主窗口");
    else hx::LogLine("禾岫工具箱正在使用该数据目录，禾岫提醒未启动");
  };
  h.windowServes = true;
  h.routes = [](hx::http::Server& srv, int port) { registerRoutes(srv, port, channelDeps()); };
  h.run = [&](const hx::Started& s) {
    std::string dataDir = dataFolder(*dataFlag);
    if (hx::TrimSpace(*dataFlag).empty())
      if (std::string exe = hx::exeDir(); !exe.empty()) remind::migrateLegacyData(exe, dataDir, remind::userLogDir());
    app.dataDir = dataDir;
    if (s.showEvent) watchSecondStarts(s.showEvent);
    std::unique_ptr<remind::SettingsStore> settings;
    hx::Duration work{}, brk{};
    std::string e = remind::initSettingsAndDurations(dataDir, *workFlag, *breakFlag, &settings, &work, &brk,
                                                     remind::SettingsForm::Remind);
    if (!e.empty()) hx::FatalLine(e);
    app.settings = settings.release();  // lives as long as the process: the channel's threads use it

    remind::StoreOptions so;
    so.standalone = true;
    so.trashLog = [](std::string_view m) { remind::writeLogFile("trash.log", "最近删除", std::string(m)); };
    so.addDefaults = [] {
      remind::Settings v = app.settings->Get();
      return std::make_pair(v.LeadDefault, v.SnoozeDefault);
    };
    app.store = remind::Store::Open(dataDir, so, &e).release();  // e is empty: the settings opened
    if (!app.store) hx::FatalLine("初始化提醒数据失败: " + e);
    app.alerts = new remind::AlertQueue();
    remind::PomodoroOptions po;
    po.validateMinutes = remind::validateMinutes;
    app.pom = remind::Pomodoro::Load(dataDir, work, brk, *app.alerts, po).release();
    app.trigger = new remind::Trigger(*app.store, *app.alerts, joinPath(dataDir, "remind.log"));

    hx::LogLine(std::string("禾岫提醒 v") + kVersion + "  数据目录: " + dataDir + "  番茄钟: 工作 " + hx::fmtDur(work) +
                " / 休息 " + hx::fmtDur(brk));
    runUI(s.serve);
    hx::LogLine("禾岫提醒已退出");
    return 0;
  };
  return hx::startProgram(hx::ids::hxRemind, h, args);
}

}  // namespace
}  // namespace hx::remind_app

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::EntryOptions o;
  o.unknownText = "未知异常";
  hx::runProgram(
      o, [] { return hxui::Start("hx-remind"); }, hx::remind_app::remindMain);
}
