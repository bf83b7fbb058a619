// Process entry of hxvpn-client.exe: the start its record describes, the
// configuration, the repair flags and machine commands, then the log
// printer, the control channel and the window.
#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "ai.h"
#include "channel.h"
#include "client.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "internal/vpnui/console.h"
#include "internal/vpnui/startup.h"
#include "sysproxy.h"
#include "window.h"

namespace hx::vpn {
namespace {

using vpnui::setupConsoleOut;
using vpnui::writeOut;

// The client of the run: made before the channel and the window, which act
// through it, and kept until the process ends (its accept loop and relays
// run on threads of their own).
Client& client() {
  static Client* c = new Client;
  return *c;
}

// The settings file -config names, else config.json beside the exe.
std::string configPath(const std::string& flagValue) {
  if (!flagValue.empty()) return flagValue;
  std::string dir = exeDir();
  if (dir.empty()) fatal("无法定位程序路径");
  return dir + (dir.back() == '\\' ? "" : "\\") + "config.json";
}

int runClient(Client& cl, Config& cfg, bool proxyOff, bool proxyOn, bool headless, const Started& s) {
  if (proxyOff || proxyOn) {
    setupConsoleOut();
    if (proxyOff) {
      if (std::string e = sysProxyDisable(); !e.empty()) {
        logInfo("清除系统代理失败: %v", e);
        return 1;
      }
      writeOut("系统代理已清除。\n");
    } else {
      if (std::string e = sysProxyEnable(cfg.localPort, cfg.proxyBypass); !e.empty()) {
        logInfo("设置系统代理失败: %v", e);
        return 1;
      }
      writeOut(Format("系统代理已指向 127.0.0.1:%d\n", int64_t(cfg.localPort)));
    }
    return 0;
  }

  vpnui::startLogPrinter(1024, notifyWindow);
  addLog("禾岫VPN v%s 启动", kVersion);
  cl.restoreStaleSystemProxy();
  cl.initRules();
  // A failed connect is logged and shown as the last error; none other runs yet.
  if (cfg.autoConnect) std::thread([&cl] { (void)cl.doConnect(); }).detach();
  s.serveOn(cfg.uiPort);
  if (headless) addLog("提示：-headless 为兼容保留参数，2.0.0 起始终为原生桌面窗口");
  vpnui::onConsoleQuit(mainWindow, [] { client().doDisconnect(true); });
  runWindow(cl);
  cl.doDisconnect(true);
  return 0;
}

int vpnMain(const std::vector<std::string>& args) {
  struct Own {
    std::string* cfgFlag;
    bool *headless, *proxyOff, *proxyOn, *version;
    Config cfg;
  };
  auto own = std::make_shared<Own>();
  ProgramHooks h;
  h.console = setupConsoleOut;
  vpnui::channelHooks(h);
  h.routes = [](http::Server& srv, int port) { registerRoutes(srv, port, client()); };
  h.flags = [own](FlagSet& fs) {
    own->cfgFlag = fs.String("config", "", "配置文件路径（默认与 exe 同目录 config.json）");
    own->headless = fs.Bool("headless", false, "（兼容保留）2.0.0 起为原生桌面窗口，不再打开浏览器");
    own->proxyOff = fs.Bool("proxy-off", false, "清除系统代理设置后退出（异常退出后的修复命令）");
    own->proxyOn = fs.Bool("proxy-on", false, "设置系统代理后退出（调试用）");
    own->version = fs.Bool("version", false, "打印版本");
  };
  // -version ends the start; else the settings are read (a bad file ends it).
  auto prepare = [own]() -> std::optional<int> {
    if (*own->version) {
      setupConsoleOut();
      writeOut(std::string("HexiuVPN ") + kVersion + "\n");
      return 0;
    }
    std::string path = configPath(*own->cfgFlag);
    client().setConfigPath(path);
    own->cfg = vpnui::loadSettingsOrExit(loadConfig, path, client().secrets());
    client().setCurrentConfig(own->cfg);
    return std::nullopt;
  };
  // One window per settings file: each copy writes the whole file from what
  // it holds (and sets the system proxy), so a second one would undo the
  // first one's changes. -version and the proxy commands run beside it.
  h.guardKey = [own] { return fileGuardKey(configPath(*own->cfgFlag)); };
  h.guarded = [own] { return !*own->version && !*own->proxyOff && !*own->proxyOn; };
  h.ai = [prepare](const std::vector<std::string>& words) {
    if (std::optional<int> code = prepare()) return *code;
    setupConsoleOut();
    return aiMain(words, client());
  };
  h.run = [own, prepare](const Started& s) {
    if (std::optional<int> code = prepare()) return *code;
    return runClient(client(), own->cfg, *own->proxyOff, *own->proxyOn, *own->headless, s);
  };
  return startProgram(ids::hxvpnClient, h, args);
}

}  // namespace
}  // namespace hx::vpn

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxvpnClient.exe); }, hx::vpn::vpnMain);
}
