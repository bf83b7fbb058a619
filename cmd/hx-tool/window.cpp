// The main window (minimal form while the controls are built).
#include <windows.h>

#include <thread>

#include "channel.h"
#include "frame/log.h"
#include "window.h"

namespace hx::tool {

void runUI(int port, bool httpOn) {
  if (httpOn) {
    std::thread([port] { startHTTP(port); }).detach();
    logInfo("HTTP 控制通道: http://127.0.0.1:%d", port);
  } else {
    logInfo("HTTP 控制通道已关闭（--no-http）");
  }
  logInfo("禾岫工具箱 v%s UI 就绪", kVersion);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void showHelp(int) {}

}  // namespace hx::tool
