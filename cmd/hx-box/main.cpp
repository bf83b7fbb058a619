// Process entry of hxbox.exe: with `ai` first a one-shot machine-command
// client, otherwise the resident hub (single instance, main panel, control
// channel, tools autostart, polling message loop).
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmd/hx-box/hub.h"
#include "frame/ai.h"
#include "frame/duration.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/fsutil.h"
#include "frame/http.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/json.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "remind/ai.h"
#include "remind/pomodoro.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"

namespace hx::box {

using remind::Settings;
using remind::SettingsStore;
using remind::initSettingsAndDurations;
using remind::liveAiIO;
using remind::runAI;
using remind::validateMinutes;

namespace {

constexpr const char* kVersion = "3.7.3";

int runAICommand(const std::vector<std::string>& words) { return runAI(words, liveAiIO()); }

int hubMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return runAICommand(std::vector<std::string>(args.begin() + 1, args.end()));

  const hx::ProgramId& me = hx::ids::hxbox;
  hx::FlagSet fs(me.exe);
  hx::StartFlags sf = hx::addStartFlags(fs, "HTTP 控制通道端口（也可用环境变量 HX_REMIND_PORT，默认 9800）");
  std::string* dataFlag = fs.String("data", "", "数据目录（默认 exe 同目录，存放 reminders.json / pom.json / remind.log）");
  std::string* workFlag = fs.String("work", "", "番茄钟工作时长（分钟，可用 6s/90s/25m 后缀，默认 25）");
  std::string* breakFlag = fs.String("break", "", "番茄钟休息时长（分钟，可用 3s/5m 后缀，默认 5）");
  bool* audit = fs.Bool("audit", false, "开启布局/文本自检日志（等价 HXUI_LAYOUT_DEBUG=1，便于真机验图）");
  if (int code = 0; !hx::parseStartFlags(fs, args, &code)) return code;

  if (*audit) SetEnvironmentVariableW(L"HXUI_LAYOUT_DEBUG", L"1");
  hx::openLog(me, *sf.log);
  int port = hx::resolvePort(me, *sf.port);
  std::string dataDir = hx::dataDirOr(*dataFlag);

  std::unique_ptr<SettingsStore> store;
  hx::Duration work{}, brk{};
  if (std::string e = initSettingsAndDurations(dataDir, *workFlag, *breakFlag, &store, &work, &brk);
      !e.empty()) {
    hx::LogLine(e);
    return 1;
  }
  // The reminder store, the alert queue and the pomodoro live as long as the
  // process: the channel's threads and the workers use them until it ends.
  hx::remind::StoreOptions so;
  so.addDefaults = [s = store.get()] {
    Settings v = s->Get();
    return std::make_pair(v.LeadDefault, v.SnoozeDefault);
  };
  std::string storeErr;
  hx::remind::Store* reminders = hx::remind::Store::Open(dataDir, so, &storeErr).release();
  if (!reminders) {
    hx::LogLine("初始化提醒数据失败: " + storeErr);
    return 1;
  }
  auto* alerts = new hx::remind::AlertQueue();
  hx::remind::PomodoroOptions po;
  po.validateMinutes = validateMinutes;
  hx::remind::Pomodoro* pom = hx::remind::Pomodoro::Load(dataDir, work, brk, *alerts, po).release();

  hx::LogLine(std::string("禾岫提醒 v") + kVersion + "  数据目录: " + dataDir + "  番茄钟: 工作 " +
                   hx::fmtDur(work) + " / 休息 " + hx::fmtDur(brk));

  HubOptions o;
  o.port = port;
  o.http = !*sf.noHTTP;
  o.dataDir = dataDir;
  o.settings = store.get();
  o.reminders = reminders;
  o.pom = pom;
  o.alerts = alerts;
  runUI(o);
  hx::LogLine("禾岫提醒已退出");
  return 0;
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
  hx::runProgram(o, [] { return hxui::Start("hxbox"); }, hx::box::hubMain);
}
