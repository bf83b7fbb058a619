/*
 * Shares one painter, one message handler and one button maker between form windows.
 * formWindowMessage answers through the caller's paint and close callbacks; on false the window
 * procedure must handle the message itself. The painter draws background, title and cards before
 * the caller's body, so the body lands on top.
 */
#include "hxui/form_window.h"

#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/theme.h"

namespace hxui {

void paintFormWindow(HWND h, const char* title, const FormCards& g,
                     const std::function<void(HDC dc, const rectT& client)>& body) {
  paintBuffered(h, [&](HDC dc, int w, int hgt) {
    if (w <= 0 || hgt <= 0) return;
    FillSolid(dc, BG, Rect(0, 0, w, hgt));
    DrawPanelTitle(dc, g.marginX, g.titleY, title);
    DrawCard(dc, g.marginX, g.card1Y, g.cardW, g.card1H, 10);
    DrawCard(dc, g.marginX, g.card2Y, g.cardW, g.card2H, 10);
    body(dc, rectT{0, 0, w, hgt});
  });
}

bool formWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, int minW, int minH, void (*paint)(HWND), void (*close)(),
                       LRESULT* out) {
  *out = 0;
  switch (msg) {
    case WM_SIZE:
      // A minimized window has no client area to clamp or repaint.
      if (wp != SIZE_MINIMIZED) {
        ClampClientMin(h, minW, minH);
        InvalidateRect(h, nullptr, FALSE);
      }
      return true;
    case WM_GETMINMAXINFO: SetMinTrack(lp, minW, minH); return true;
    case WM_PAINT: paint(h); return true;
    case WM_ERASEBKGND:
      *out = 1;  // the paint covers the whole client
      return true;
    case WM_CLOSE: close(); return true;
    case WM_KEYDOWN:
      // Keys count as answered even if HandleWindowKey finds no use for them, so the caller never
      // sees WM_KEYDOWN.
      if (wp == VK_ESCAPE) close();
      else HandleWindowKey(h, msg, wp);
      return true;
  }
  return false;
}

Button* formButton(HWND parent, HINSTANCE inst, int x, int y, int w, int height, const std::string& text, int variant,
                   COLORREF surface, std::function<void()> onClick) {
  Button* b = NewButtonFit(parent, inst, x, y, w, height, text, variant, std::move(onClick));
  b->Surface = surface;
  return b;
}

}  // namespace hxui
