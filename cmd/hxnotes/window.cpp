#include "window.h"

#include "channel.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/win.h"

namespace hx::notes {

std::string runUI(const UIStart& s) {
  // The main window (class HexiuNotesMain) is created here; the channel then
  // starts on its own thread once the window exists, and the window's list
  // picks up notes the channel wrote at its next refresh.
  logInfo("主窗口尚未接入：本次启动不创建窗口，仅运行控制通道");
  if (s.httpOn) {
    ChannelStart c;
    c.port = s.port;
    c.announce = "HTTP AI 通道: http://%s";
    c.failPrefix = "HTTP AI 通道退出";
    c.maxBody = std::size_t(64) << 20;
    std::string dir = s.noteDir;
    c.routes = [dir](http::Server& srv) { registerRoutes(srv, dir); };
    startChannel(c);
  }
  runMessageLoop();
  return "";
}

}  // namespace hx::notes
