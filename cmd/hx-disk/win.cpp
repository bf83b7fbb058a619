// hx-disk's main window.
#include "win.h"

#include <windows.h>

#include "frame/text.h"
#include "frame/win.h"
#include "api.h"

namespace hx::disk {
namespace {

LRESULT CALLBACK mainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void runWindow(bool hidden) {
  WindowClass c;
  c.name = L"HexiuDiskMainWnd";
  c.proc = mainProc;
  registerWindowClass(c);
  HWND hwnd = createSizedWindow(c.name, kAppName, WS_OVERLAPPEDWINDOW, 1180, 760);
  if (!hwnd) return;
  if (!hidden) ShowWindow(hwnd, SW_SHOW);
  runMessageLoop();
}

}  // namespace hx::disk
