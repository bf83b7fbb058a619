/*
 * Wraps GDI bitmaps for the pet's windows: 32-bit pixels stored top row first, four bytes each in
 * blue, green, red, alpha order. newDIB pairs a bitmap with its memory DC, put fills it, and the
 * holder must call free, since copies of a Dib share the same handles. Apart from those, drawDIB
 * paints straight from a byte vector, and petThumbnail returns such a vector.
 */
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "hxui/canvas.h"
#include "pet/render.h"
#include "pet/win/internal.h"

namespace hx::pet {

namespace {
BITMAPINFO topDown(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height puts the top row first; a positive one would turn the picture upside down.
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
      // The DC's original bitmap is kept because free must select it back before deleting ours.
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
  // Copies no more than the bitmap holds; a shorter vector leaves the remaining pixels as they
  // were.
  std::memcpy(bits, b.data(), std::min(b.size(), size_t(W) * size_t(H) * 4));
}

void Dib::free() {
  if (!DC) return;
  SelectObject(DC, oldBmp);
  DeleteObject(bmp);
  DeleteDC(DC);
  // DC doubles as the "holds a bitmap" flag, so a second free does nothing.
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
  // Runs even when nothing was drawn, to end the pass begun above.
  hxui::EndPaintB(h, pass);
}

}  // namespace detail

std::vector<uint8_t> petThumbnail(const std::string& dataDir, int n, COLORREF card) {
  std::vector<uint8_t> out(size_t(n) * n * 4, 0);
  std::optional<Image> img = loadAvatarImage(dataDir);
  renderPet(out.data(), n, n, img ? &*img : nullptr, {1, 0, 0, 0});
  const int cb = GetBValue(card), cg = GetGValue(card), cr = GetRValue(card);
  for (size_t i = 0; i < out.size(); i += 4) {
    // The picture's colours are taken as premultiplied, so only the card is weighted, by the
    // transparency left. Value 100 at alpha 128 over card 200 gives 100 + 0.498 × 200, rounded to
    // 200.
    double a = 1 - out[i + 3] / 255.0;
    auto mix = [a](int v, int c) { return uint8_t(std::clamp(int(std::floor(v + a * c + 0.5)), 0, 255)); };
    out[i] = mix(out[i], cb), out[i + 1] = mix(out[i + 1], cg), out[i + 2] = mix(out[i + 2], cr);
    out[i + 3] = 255;
  }
  return out;
}

}  // namespace hx::pet
