#include "window.h"

#include <windows.h>

#include "frame/log.h"
#include "frame/win.h"

namespace hx::pass {

std::function<void()> g_refreshWindow;

void runWindow(int, bool, bool, WindowDeps) {
  // The window (its pages, tray icon and the 500 ms epoch check) joins here;
  // it will set g_refreshWindow to post WM_APP + 1 to itself.
  logInfo("主窗口尚未接入：本次启动不创建窗口，仅运行控制通道");
  runMessageLoop();
}

}  // namespace hx::pass
