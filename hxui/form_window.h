#pragma once
// A form window: a page title over two cards on the background, painted
// off-screen; Escape and the close box close the window, other keys go to its
// controls (Tab, Enter saves); the client springs back when made smaller than
// its minimum; buttons keep the size they are given and paint on the surface
// they sit on. The hub's settings and weather windows are two.
#include <windows.h>

#include <functional>
#include <string>

#include "hxui/button.h"
#include "hxui/canvas.h"

namespace hxui {

// The page's frame, in window pixels: the title at (marginX, titleY), the
// cards cardW wide at marginX.
struct FormCards {
  int marginX, cardW, titleY, card1Y, card1H, card2Y, card2H;
};

// Paints the frame into a memory DC, then body on top with the client size.
void paintFormWindow(HWND h, const char* title, const FormCards& cards,
                     const std::function<void(HDC dc, const rectT& client)>& body);

// The messages every form window answers alike: true with the answer in *out
// when msg was one of them. close runs for WM_CLOSE and Escape.
bool formWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, int minW, int minH, void (*paint)(HWND), void (*close)(),
                       LRESULT* out);

Button* formButton(HWND parent, HINSTANCE inst, int x, int y, int w, int height, const std::string& text, int variant,
                   COLORREF surface, std::function<void()> onClick);

}  // namespace hxui
