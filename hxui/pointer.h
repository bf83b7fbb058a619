#pragma once
// Mouse positions of the toolkit's controls in the units their painters use:
// under forced enlargement a window is larger on screen than its logical
// size, so a position from a mouse message is divided by the window's factor
// before it is compared with what was drawn.
#include <windows.h>

#include "hxui/canvas.h"
#include "hxui/scale_forced.h"

namespace hxui {

// The signed 16-bit halves of a mouse message's lParam, in logical units.
inline POINT logicalMouse(HWND hwnd, LPARAM lp) {
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  double f = forcedScaleOf(hwnd);
  if (f > 1) {
    x = int(x / f);
    y = int(y / f);
  }
  return POINT{x, y};
}

// Whether a mouse message's position lies on the window's client area.
inline bool insideClient(HWND hwnd, LPARAM lp) {
  POINT p = logicalMouse(hwnd, lp);
  rectT r = clientRect(hwnd);
  return p.x >= 0 && p.x < r.W() && p.y >= 0 && p.y < r.H();
}

// Asks for one WM_MOUSELEAVE for the current visit of the pointer.
inline void trackLeave(HWND hwnd) {
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, HOVER_DEFAULT};
  TrackMouseEvent(&t);
}

// Repaints the whole client area without erasing it first.
inline void repaint(HWND hwnd) {
  if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace hxui
