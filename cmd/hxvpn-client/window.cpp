#include "window.h"

#include <atomic>

#include "client.h"
#include "frame/text.h"
#include "frame/win.h"

namespace hx::vpn {

namespace {
std::atomic<HWND> g_main{nullptr};

LRESULT CALLBACK mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case kMsgRefresh:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      g_main = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(h, m, wp, lp);
  }
}
}  // namespace

HWND mainWindow() { return g_main.load(); }

void notifyWindow() {
  if (HWND w = g_main.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void runWindow() {
  SetProcessDPIAware();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = mainProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HexiuVPNMain";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, L"HexiuVPNMain", Widen(Format("禾岫VPN v%s", kVersion)).c_str(), WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, 900, 640, nullptr, nullptr, inst, nullptr);
  g_main = w;
  ShowWindow(w, SW_SHOW);
  runMessageLoop();
}

}  // namespace hx::vpn
