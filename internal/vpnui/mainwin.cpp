#include "internal/vpnui/mainwin.h"

#include <cstdio>
#include <cstdlib>

#include "frame/win/win.h"
#include "hxui/dpi.h"
#include "internal/vpnui/logring.h"

namespace hx::vpnui {

SIZE frameFor(int cw, int ch, DWORD style) {
  RECT r{0, 0, cw, ch};
  AdjustWindowRect(&r, style, FALSE);
  return {r.right - r.left, r.bottom - r.top};
}

MainWindow createMainWindow(WNDPROC proc, const wchar_t* cls, const wchar_t* title, DWORD style, int cw, int ch) {
  SetProcessDPIAware();
  MainWindow mw;
  mw.inst = GetModuleHandleW(nullptr);
  HICON fallback = LoadIconW(mw.inst, MAKEINTRESOURCEW(1));
  std::tie(mw.big, mw.small) = winIconPair(fallback);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = mw.inst;
  wc.hIcon = mw.big;
  wc.hIconSm = mw.small;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = cls;
  if (!RegisterClassExW(&wc)) {
    std::printf("注册窗口类失败\n");
    std::exit(1);
  }
  SIZE s = frameFor(cw, ch, style);
  mw.hwnd = CreateWindowExW(0, cls, title, style, CW_USEDEFAULT, CW_USEDEFAULT, s.cx, s.cy, nullptr, nullptr, mw.inst,
                            nullptr);
  if (!mw.hwnd) {
    std::printf("创建主窗口失败: %lu\n", GetLastError());
    std::exit(1);
  }
  return mw;
}

namespace {

// The second timer refreshes what the window shows; minimised or hidden
// nothing of it can be seen, so it stops then, and coming back into view
// refreshes at once and starts it again. Whether it stands stopped is kept
// on the window itself.
constexpr wchar_t kParkedProp[] = L"hx.vpnui.tickerParked";

void parkTicker(HWND h) {
  if (GetPropW(h, kParkedProp)) return;
  SetPropW(h, kParkedProp, reinterpret_cast<HANDLE>(1));
  KillTimer(h, 1);
}

void wakeTicker(const MainFrame& f, HWND h) {
  if (!GetPropW(h, kParkedProp)) return;
  RemovePropW(h, kParkedProp);
  SetTimer(h, 1, 1000, nullptr);
  f.tick();
}

}  // namespace

bool mainMessage(const MainFrame& f, HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* out) {
  *out = 0;
  switch (m) {
    case WM_SIZE:
      // Left to the window's own layout as well.
      if (wp == SIZE_MINIMIZED) parkTicker(h);
      else if (IsWindowVisible(h)) wakeTicker(f, h);
      return false;
    case WM_SHOWWINDOW:
      if (!wp) parkTicker(h);
      else if (!IsIconic(h)) wakeTicker(f, h);
      return false;
    case WM_PAINT: f.paint(h); return true;
    case WM_ERASEBKGND: *out = 1; return true;
    case WM_GETMINMAXINFO:
      // Taken for the window's own style: the toolkit's minimum assumes a
      // sizing border, and a fixed window without one would grow.
      if (lp) {
        SIZE s = frameFor(f.minW, f.minH, f.style);
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {s.cx, s.cy};
      }
      return true;
    case WM_TIMER:
      if (hxui::HandleTimer(h, m, wp, lp) || wp != 1) return true;
      if (IsIconic(h) || !IsWindowVisible(h)) parkTicker(h);
      else f.tick();
      return true;
    case kMsgRefresh: f.tick(); return true;
    case WM_COMMAND: return true;
    case WM_CLOSE: DestroyWindow(h); return true;
    case WM_DESTROY:
      RemovePropW(h, kParkedProp);
      *f.main = nullptr;
      PostQuitMessage(0);
      return true;
    default: return false;
  }
}

void runMainLoop(HWND w, std::string_view version, const std::function<void()>& onShown) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Shown active, so the keys typed next reach its first field.
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  SetForegroundWindow(w);
  addLog("桌面窗口已打开（原生 UI，v%s）", version);
  if (onShown) onShown();
  // Sleeps until a message comes: workers post kMsgRefresh, the second
  // timer and the system post the rest.
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
}

}  // namespace hx::vpnui
