#include "window.h"

#include <windows.h>

#include "frame/log.h"
#include "frame/win.h"

namespace hx::pass {

std::atomic<void*> g_mainHwnd{nullptr};

void runWindow(int, bool, bool, WindowDeps) {
  // The window (its pages, tray icon and the 500 ms epoch check) joins here;
  // it stores its handle in g_mainHwnd for the channel's refresh messages.
  logInfo("主窗口尚未接入：本次启动不创建窗口，仅运行控制通道");
  runMessageLoop();
}

}  // namespace hx::pass
