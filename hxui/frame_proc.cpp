/*
 * Answers common window messages from a table of rules, so a window procedure supplies data and
 * callbacks instead of its own switch. FrameMessage tries the hand-over first, then the tray, then
 * the standard messages. A rule left unset mostly returns false, which leaves the message to the
 * caller.
 */
#include "hxui/frame_proc.h"

#include "hxui/canvas.h"
#include "hxui/dpi.h"

namespace hxui {

bool FrameMessage(const FrameRules& r, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* out) {
  *out = 0;
  // The wake-up id is known only at run time, so it can't be a case label.
  if (r.handover && msg == r.handover->message()) {
    r.handover->drain();
    if (r.drained) r.drained();
    return true;
  }
  if (r.tray && hx::trayToolMessage(*r.tray, hwnd, msg, wp, lp, r.trayMsg, r.trayOpen, r.trayQuit)) return true;
  switch (msg) {
    case WM_DESTROY:
      if (r.handover) r.handover->detach();
      if (r.tray) r.tray->remove();
      if (r.onDestroy) r.onDestroy();
      if (r.quitOnDestroy) PostQuitMessage(0);
      return true;
    case WM_SIZE: {
      // With no size rule set, WM_SIZE stays with the caller.
      if (!r.clampW && !r.clampH && !r.layout) return false;
      ClampClientMin(hwnd, r.clampW, r.clampH);
      // Measured after the clamp, so layout gets the grown size; a minimized window has zero width
      // and skips layout.
      SIZE c = ClientSize(hwnd);
      if (r.layout && c.cx > 0) {
        r.layout(c.cx, c.cy);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return true;
    }
    case WM_PAINT:
      if (!r.paint) return false;
      r.paint(hwnd);
      return true;
    case WM_KEYDOWN:
      // Only Escape with escCloses set falls through to the close path, so it also obeys
      // hideOnClose.
      if (!r.escCloses || wp != VK_ESCAPE) return false;
      [[fallthrough]];
    case WM_CLOSE:
      if (r.hideOnClose) {
        ShowWindow(hwnd, SW_HIDE);
      } else {
        DestroyWindow(hwnd);
      }
      return true;
    case WM_ERASEBKGND: *out = 1; return true;
    case WM_GETMINMAXINFO:
      if (r.minW <= 0 || r.minH <= 0) return false;
      SetMinTrack(lp, r.minW, r.minH);
      return true;
    case WM_TIMER: return HandleTimer(hwnd, msg, wp, lp);
    default: return false;
  }
}

FrameRules TrayToolRules(void (*paint)(HWND), SIZE design, UiHandover& ui, void (*drained)(), hx::TrayIcon& tray,
                         UINT trayMsg, UINT openId, UINT quitId) {
  // quitOnDestroy keeps its default of true: closing only hides the window, while destroying it
  // ends the message loop.
  return FrameRules{.paint = paint,
                    .minW = int(design.cx),
                    .minH = int(design.cy),
                    .clampW = int(design.cx),
                    .clampH = int(design.cy),
                    .hideOnClose = true,
                    .handover = &ui,
                    .drained = drained,
                    .tray = &tray,
                    .trayMsg = trayMsg,
                    .trayOpen = openId,
                    .trayQuit = quitId};
}

}  // namespace hxui
