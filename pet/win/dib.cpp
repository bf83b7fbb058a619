#include <windows.h>

#include <cstring>

#include "hxui/canvas.h"
#include "pet/win/internal.h"

namespace hx::pet {

namespace {
BITMAPINFO topDown(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}
}  // namespace

Dib newDIB(int w, int h) {
  Dib d;
  if (w <= 0 || h <= 0) return d;
  HDC screen = GetDC(nullptr);
  if (!screen) return d;
  BITMAPINFO bi = topDown(w, h);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    HDC dc = CreateCompatibleDC(screen);
    if (dc) {
      d.DC = dc;
      d.bmp = bmp;
      d.oldBmp = HBITMAP(SelectObject(dc, bmp));
      d.bits = static_cast<uint8_t*>(bits);
      d.W = w, d.H = h;
    } else {
      DeleteObject(bmp);
    }
  } else if (bmp) {
    DeleteObject(bmp);
  }
  ReleaseDC(nullptr, screen);
  return d;
}

void Dib::put(const std::vector<uint8_t>& b) {
  if (!bits) return;
  std::memcpy(bits, b.data(), std::min(b.size(), size_t(W) * size_t(H) * 4));
}

void Dib::free() {
  if (!DC) return;
  SelectObject(DC, oldBmp);
  DeleteObject(bmp);
  DeleteDC(DC);
  DC = nullptr;
  bits = nullptr;
}

void drawDIB(HDC dc, const std::vector<uint8_t>& bgra, int w, int h, int dx, int dy, int dw, int dh) {
  if (bgra.empty() || w <= 0 || h <= 0) return;
  BITMAPINFO bi = topDown(w, h);
  StretchDIBits(dc, dx, dy, dw, dh, 0, 0, w, h, bgra.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

namespace detail {

void paintBuffered(HWND h, const std::function<void(HDC, RECT)>& draw) {
  hxui::PaintPass pass = hxui::BeginPaintB(h);
  RECT cr;
  GetClientRect(h, &cr);
  if (pass.dc && cr.right > 0 && cr.bottom > 0) {
    hxui::MemDC mem = hxui::NewMemDC(pass.dc, cr.right, cr.bottom);
    draw(mem.DC, cr);
    mem.BlitTo(pass.dc, 0, 0);
  }
  hxui::EndPaintB(h, pass);
}

}  // namespace detail

}  // namespace hx::pet
