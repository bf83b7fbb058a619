// Minimum window sizes given in design pixels.
#include "hxui/dpi.h"

namespace hxui {

bool ClampClientMin(HWND hwnd, int minW, int minH) {
  if (!hwnd || (minW < 1 && minH < 1)) return false;
  RECT c;
  if (!GetClientRect(hwnd, &c)) return false;
  int cw = c.right - c.left, ch = c.bottom - c.top;
  int nw = cw, nh = ch;
  if (minW > 0 && cw < Scale(minW)) nw = Scale(minW);
  if (minH > 0 && ch < Scale(minH)) nh = Scale(minH);
  if (nw == cw && nh == ch) return false;
  RECT w;
  if (!GetWindowRect(hwnd, &w)) return false;
  int ow = (w.right - w.left) - cw + nw;
  int oh = (w.bottom - w.top) - ch + nh;
  SetWindowPos(hwnd, nullptr, w.left, w.top, ow, oh, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void SetMinTrack(LPARAM lParam, int clientW, int clientH) {
  if (clientW <= 0 || clientH <= 0 || lParam == 0) return;
  RECT r{0, 0, Scale(clientW), Scale(clientH)};
  AdjustWindowRectEx(&r, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, FALSE,
                     WS_EX_APPWINDOW);
  auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
  mmi->ptMinTrackSize.x = r.right - r.left;
  mmi->ptMinTrackSize.y = r.bottom - r.top;
}

}  // namespace hxui
