// hx-net's main window.
#include "window.h"

#include <windows.h>

#include "api.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win.h"
#include "netsys.h"

namespace hx::net {
namespace {

HWND mainWnd = nullptr;

LRESULT CALLBACK mainWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void showFatal(const std::string& text) {
  logf("FATAL", "%s", text);
  MessageBoxW(mainWnd, Widen(text).c_str(), L"禾岫网络体检", MB_ICONERROR);
}

}  // namespace

int runGUI(int port, bool noHTTP) {
  const std::wstring cls = Widen("HxNetMainWnd");
  WindowClass wc;
  wc.name = cls.c_str();
  wc.proc = mainWndProc;
  wc.style = 0;
  if (DWORD e = registerWindowClass(wc)) {
    showFatal("窗口类注册失败：" + cnErr(sysErr(e)));
    return 1;
  }
  mainWnd = createSizedWindow(cls.c_str(), "禾岫网络体检（hx-net）", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              1060, 1140);
  if (!mainWnd) {
    DWORD e = GetLastError();
    showFatal("主窗口创建失败：" + cnErr(sysErr(e)));
    return 1;
  }
  if (!noHTTP) {
    if (std::string err = startAPI(port); !err.empty()) logf("ERROR", "%s", err);
  }
  logf("INFO", "进入消息循环");
  runMessageLoop();
  return 0;
}

}  // namespace hx::net
