// Process entry of hx-net.exe: the start its record describes, settings, the
// control channel's port and the speed address, then the headless action the
// flags ask for (actions.h), or the main window with its control channel.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/program.h"
#include "frame/log.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "netsys.h"
#include "window.h"

namespace hx::net {
namespace {

int netMain(const std::vector<std::string>& args) {
  auto headless = std::make_shared<HeadlessFlags>();
  auto cfg = std::make_shared<std::optional<Config>>();
  ProgramHooks h;
  h.flags = [headless](FlagSet& fs) {
    markProcessStart();
    // The shared helpers' own lines join the daily log instead of standard error.
    LogMessagesTo([](std::string_view msg) { logLine("INFO", msg); });
    headless->define(fs);
  };
  // The channel starts once the window stands; a failure is the window's
  // status, in the program's words.
  auto fault = std::make_shared<std::string>();
  h.windowServes = true;
  h.routes = [](http::Server& srv, int) { registerRoutes(srv); };
  h.failed = [fault](const ChannelFault& f) {
    *fault = Format("HTTP 服务启动失败（端口 %d 可能被占用）：%s", f.port, cnErr(Error{f.error}));
  };
  h.serverLines = [](const std::string& line) { logf("ERROR", "%s", line); };
  // Read only when -api-port is not given (the flag's port is then the default).
  h.savedPort = [cfg] {
    *cfg = loadConfig(kDefaultAPIPort);
    return (*cfg)->APIPort;
  };
  h.run = [headless, cfg, fault](const Started& s) {
    Config c = *cfg ? **cfg : loadConfig(s.port);
    c.APIPort = s.port;
    if (c.SpeedURL.find("/api/selftest") != std::string::npos) c.SpeedURL = selfTestURL(s.port);
    setConfig(c);
    if (headless->asked()) return runHeadless(*headless);
    return runGUI([serve = s.serve, fault] {
      serve();
      return Error(*fault);
    });
  };
  return startProgram(ids::hxNet, h, args);
}

}  // namespace
}  // namespace hx::net

int wmain() {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxNet.exe); }, hx::net::netMain);
}
