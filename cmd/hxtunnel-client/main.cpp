// Process entry of hxtunnel-client.exe: the start its record describes, the settings (found, moved
// from older places, loaded), the client id, the log printer, auto-connect,
// the control channel, then the window on this thread.
#include <windows.h>

#include <memory>

#include "channel.h"
#include "engine.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "internal/vpnui/startup.h"
#include "window.h"

namespace hx::tunnel {
namespace {

// Whole numbers from an environment variable: "a,b,c".
std::vector<int> envNumbers(const wchar_t* name) {
  wchar_t buf[128];
  DWORD n = GetEnvironmentVariableW(name, buf, 128);
  std::vector<int> out;
  if (n == 0 || n >= 128) return out;
  std::string cur;
  for (char c : Narrow(std::wstring_view(buf, n)) + ",") {
    if (c == ',') {
      if (!cur.empty() && AllDigits(cur) && cur.size() < 7) out.push_back(std::stoi(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  return out;
}

// The engine of the run: made before the channel and the window, which act
// through it, and kept until the process ends (its loop and relays run on
// threads of their own).
Engine& engine() {
  static Engine* e = new Engine;
  return *e;
}

// Tests shorten the retry waits (milliseconds) and lower the data cap.
void testSeamsFromEnv(Engine& e) {
  e.setRetryDelays(envNumbers(L"HX_TUNNEL_RETRY_MS"));
  if (std::vector<int> cap = envNumbers(L"HX_TUNNEL_MAX_DATA"); cap.size() == 1) e.setMaxDataConns(cap[0]);
}

int runClient(Engine& e, const std::string& cfgFlag, bool headless, const Started& s) {
  std::string migrated;
  std::string path = resolveConfigPath(cfgFlag, systemPathEnv(), &migrated);
  e.setConfigPath(path);
  Config cfg = vpnui::loadSettingsOrExit(loadConfig, path, secrets());
  e.setCurrentConfig(cfg);
  testSeamsFromEnv(e);

  vpnui::startLogPrinter(512, notifyWindow);
  if (!migrated.empty()) addLog("已把旧配置迁移到用户目录：%s", path);
  addLog("禾岫穿透 v%s 启动", kVersion);
  if (cfg.clientID.empty()) {
    cfg.clientID = randomID();
    e.setCurrentConfig(cfg);
    // A failed save is ignored: the id stays in memory and goes to the file
    // with the next save that succeeds.
    std::string ignored;
    (void)saveConfig(path, cfg, secrets(), &ignored);
  }
  if (std::string reason = blockedReason(cfg); !reason.empty()) {
    if (!validateFields(cfg).empty()) setOpenSettingsAtStart();
    addLog("尚未完成连接设置：%s", reason);
    if (cfg.autoConnect) addLog("已跳过启动自动连接，请先在「设置」中补全连接信息");
  } else if (cfg.autoConnect) {
    e.requestConnect();
  }
  s.serveOn(cfg.uiPort);
  if (headless) addLog("提示：-headless 为兼容保留参数，2.0.0 起始终为原生桌面窗口");
  vpnui::onConsoleQuit(mainWindow, [] { engine().closeCtrl("程序退出"); });
  runUI(e);
  e.closeCtrl("程序退出");
  return 0;
}

int tunnelMain(const std::vector<std::string>& args) {
  struct Own {
    std::string* cfgFlag;
    bool *headless, *version;
  };
  auto own = std::make_shared<Own>();
  ProgramHooks h;
  h.console = vpnui::setupConsoleOut;
  vpnui::channelHooks(h);
  h.routes = [](http::Server& srv, int port) { registerRoutes(srv, port, engine()); };
  h.flags = [own](FlagSet& fs) {
    own->cfgFlag = fs.String("config", "", "配置文件路径（默认 %LOCALAPPDATA%\\HexiuTunnel\\config.json）");
    own->headless = fs.Bool("headless", false, "（兼容保留）2.0.0 起为原生桌面窗口，不再打开浏览器");
    own->version = fs.Bool("version", false, "打印版本");
  };
  // One window per settings file: each copy writes the whole file from what
  // it holds, so a second one would undo the first one's changes.
  h.guardKey = [own] { return fileGuardKey(own->cfgFlag->empty() ? userConfigPath(systemPathEnv()) : *own->cfgFlag); };
  h.guarded = [own] { return !*own->version; };
  h.run = [own](const Started& s) {
    if (*own->version) {
      vpnui::setupConsoleOut();
      vpnui::writeOut(std::string("HexiuTunnel ") + kVersion + "\n");
      return 0;
    }
    return runClient(engine(), *own->cfgFlag, *own->headless, s);
  };
  return startProgram(ids::hxtunnelClient, h, args);
}

}  // namespace
}  // namespace hx::tunnel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxtunnelClient.exe); }, hx::tunnel::tunnelMain);
}
