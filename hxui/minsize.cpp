// Minimum window sizes given in design pixels. A minimum never pushes a
// window out of the work area of its monitor: where the two disagree the
// work area wins and the window's content scrolls or reflows instead.
#include <algorithm>

#include "hxui/adopt.h"
#include "hxui/dpi.h"
#include "hxui/view.h"

namespace hxui {

bool ClampClientMin(HWND hwnd, int minW, int minH) {
  if (!hwnd || (minW < 1 && minH < 1)) return false;
  RECT c;
  if (!GetClientRect(hwnd, &c)) return false;
  RECT w;
  if (!GetWindowRect(hwnd, &w)) return false;
  int cw = c.right - c.left, ch = c.bottom - c.top;
  int frameW = (w.right - w.left) - cw, frameH = (w.bottom - w.top) - ch;
  // An enlarged window compares its physical client with the enlarged minimum.
  double f = forcedScaleOf(hwnd);
  auto px = [f](int n) { return f > 1 ? RoundHalfAway(n * f) : n; };
  int needW = minW > 0 ? px(Scale(minW)) : 0, needH = minH > 0 ? px(Scale(minH)) : 0;
  // Where the work area leaves less, the content keeps this size and scrolls.
  noteMinimum(hwnd, minW > 0 ? Scale(minW) : 0, minH > 0 ? Scale(minH) : 0);
  RECT wa{};
  bool top = !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD);
  if (top) wa = WorkAreaOf(hwnd);
  if (top && wa.right > wa.left && wa.bottom > wa.top) {
    needW = std::min(needW, int(wa.right - wa.left) - frameW);
    needH = std::min(needH, int(wa.bottom - wa.top) - frameH);
  }
  int nw = std::max(cw, needW), nh = std::max(ch, needH);
  if (nw == cw && nh == ch) return false;
  int x = w.left, y = w.top;
  if (top && wa.right > wa.left) {  // grown, it stays inside the work area
    x = std::max(int(wa.left), std::min(x, int(wa.right) - frameW - nw));
    y = std::max(int(wa.top), std::min(y, int(wa.bottom) - frameH - nh));
  }
  SetWindowPos(hwnd, nullptr, x, y, frameW + nw, frameH + nh, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void SetMinTrack(LPARAM lParam, int clientW, int clientH) {
  if (clientW <= 0 || clientH <= 0 || lParam == 0) return;
  // No window here to tell its factor: an enlarged one is held at its
  // enlarged minimum by ClampClientMin on WM_SIZE.
  RECT r{0, 0, Scale(clientW), Scale(clientH)};
  AdjustWindowRectEx(&r, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, FALSE,
                     WS_EX_APPWINDOW);
  int w = r.right - r.left, h = r.bottom - r.top;
  RECT wa = WorkAreaOf(nullptr);
  if (wa.right > wa.left && wa.bottom > wa.top) {
    w = std::min(w, int(wa.right - wa.left));
    h = std::min(h, int(wa.bottom - wa.top));
  }
  auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
  mmi->ptMinTrackSize.x = w;
  mmi->ptMinTrackSize.y = h;
}

}  // namespace hxui
