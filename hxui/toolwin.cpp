/*
 * Builds the pieces a tool window starts from: its buttons, the top-level window with its class
 * and icons, and an icon made from raw pixels. An icon from DrawnIcon can be passed in as the icon
 * argument of CreateToolWindow.
 */
#include "hxui/toolwin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "frame/win/win.h"

namespace hxui {

Button* ToolButton(HWND parent, HINSTANCE inst, ToolButtonArgs a) {
  int w = a.w;
  // The given width acts as a minimum here: 80 stays 80 for a label needing 64 and grows to 110
  // for one needing 110.
  if (a.fitLabel) w = std::max(w, ButtonWidth(a.text, ""));
  Button* b = CreateButton({parent, inst, a.x, a.y, w, Scale(BtnHeightD), std::string(a.text), a.variant,
                            std::move(a.onClick), false, false});
  b->Surface = a.surface;
  return b;
}

ToolWindow CreateToolWindow(const ToolWindowArgs& a) {
  ToolWindow t;
  std::tie(t.big, t.small) = hx::winIconPair(a.icon);
  // The icons are loaded first because the class is registered with them. On failure the result
  // still carries them, with a null hwnd.
  if (hx::registerWindowClass({a.cls, a.proc, t.big, t.small, CS_HREDRAW | CS_VREDRAW}) != 0) return t;
  t.hwnd = hx::createSizedWindow(a.cls, a.title, a.style, a.clientW, a.clientH);
  if (!t.hwnd) return t;
  hx::enableDarkTitleBar(t.hwnd);
  hx::winIconApply(t.hwnd, t.big, t.small);
  return t;
}

HICON DrawnIcon(const std::vector<uint8_t>& bgra) {
  if (bgra.size() != 32 * 32 * 4) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = -32;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) {
    if (color) DeleteObject(color);
    return nullptr;
  }
  memcpy(bits, bgra.data(), bgra.size());
  // The alpha channel shapes the icon; the mask only has to be there.
  std::vector<uint8_t> maskBits(32 * 4, 0);
  // One bit per pixel makes 4 bytes a row, 128 for 32 rows.
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, maskBits.data());
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = color;
  ii.hbmMask = mask;
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded. The
  // caller owns the icon.
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace hxui
