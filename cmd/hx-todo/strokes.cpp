/*
 * Paints pen strokes on a 32-bit canvas by copying stored pixel masks. stroke() shifts the points
 * to their bounding corner, gets the mask for that shape and width from mask(), and writes the
 * colour into the bits given to bind(). mask() makes a missing entry by drawing through
 * strokeGDI() on a scratch bitmap. When the DC is not the bound one, or plainDC() refuses it,
 * strokeGDI() draws on it directly.
 */
#include "strokes.h"

#include <algorithm>
#include <cstdint>

namespace hx::todo {

namespace {

constexpr size_t kMaxMasks = 512;  // breathing, eating and fading hearts need a few hundred

// Without a world transform or clip the stroke's pixels depend only on the
// shape relative to its corner.
bool plainDC(HDC dc) {
  // World transforms need GM_ADVANCED, so GM_COMPATIBLE rules them out; MM_TEXT makes one unit one
  // pixel, and R2_COPYPEN overwrites the pixel, as stamping does.
  if (GetGraphicsMode(dc) != GM_COMPATIBLE || GetMapMode(dc) != MM_TEXT || GetROP2(dc) != R2_COPYPEN) return false;
  POINT vo{}, wo{};
  GetViewportOrgEx(dc, &vo);
  GetWindowOrgEx(dc, &wo);
  if (vo.x || vo.y || wo.x || wo.y) return false;
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  // 0 means no clip region; 1 (a region) and -1 (an error) both send the stroke to GDI.
  int clipped = GetClipRgn(dc, probe);
  DeleteObject(probe);
  return clipped == 0;
}

}  // namespace

void strokeGDI(HDC dc, StrokeCache::Kind kind, COLORREF color, int width, const std::vector<POINT>& pts) {
  HPEN p = CreatePen(PS_SOLID, width, color);
  HBRUSH fill = kind == StrokeCache::kFilledEllipse ? CreateSolidBrush(color) : nullptr;
  HGDIOBJ op = SelectObject(dc, p), ob = SelectObject(dc, fill ? HGDIOBJ(fill) : GetStockObject(NULL_BRUSH));
  switch (kind) {
    case StrokeCache::kEllipse:
    case StrokeCache::kFilledEllipse: Ellipse(dc, pts[0].x, pts[0].y, pts[1].x, pts[1].y); break;
    case StrokeCache::kBeziers:
      for (size_t i = 0; i + 4 <= pts.size(); i += 4) PolyBezier(dc, &pts[i], 4);
      break;
    case StrokeCache::kArc:
      Arc(dc, pts[0].x, pts[0].y, pts[1].x, pts[1].y, pts[2].x, pts[2].y, pts[3].x, pts[3].y);
      break;
  }
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(p);
  if (fill) DeleteObject(fill);
}

const StrokeCache::Mask& StrokeCache::mask(Kind kind, int width, const std::vector<POINT>& rel) {
  // The colour is not in the key, so one mask serves strokes of different colours. An ellipse box
  // (10,20)-(30,50) with pen width 3 gives {0, 3, 0, 0, 20, 30}.
  std::vector<int> key{int(kind), width};
  for (POINT p : rel) key.insert(key.end(), {int(p.x), int(p.y)});
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  // Emptied before the insertion, so the reference returned below stays valid until a later call
  // clears the map.
  if (masks_.size() >= kMaxMasks) masks_.clear();

  // Drawn white on black with a margin wider than the pen, then read back.
  int maxX = 0, maxY = 0;
  for (POINT p : rel) maxX = std::max(maxX, int(p.x)), maxY = std::max(maxY, int(p.y));
  int m = width + 4, w = maxX + 2 * m + 1, h = maxY + 2 * m + 1;
  Mask out;
  out.x0 = out.y0 = -m;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = mem ? CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bmp) {
    HGDIOBJ old = SelectObject(mem, bmp);
    std::vector<POINT> at(rel);
    for (POINT& p : at) p.x += m, p.y += m;
    strokeGDI(mem, kind, RGB(255, 255, 255), width, at);
    // GDI may batch its calls; the bits are read only after the flush.
    GdiFlush();
    const uint32_t* px = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (px[size_t(y) * w + x]) out.pixels.push_back({x, y});
    SelectObject(mem, old);
    DeleteObject(bmp);
  }
  if (mem) DeleteDC(mem);
  return masks_.emplace(std::move(key), std::move(out)).first->second;
}

void StrokeCache::bind(HDC dc, uint32_t* bits, int w, int h) {
  dc_ = dc;
  bits_ = bits;
  w_ = w;
  h_ = h;
}

void StrokeCache::stroke(HDC dc, Kind kind, COLORREF color, int width, const std::vector<POINT>& pts) {
  if (pts.empty() || dc != dc_ || !bits_ || !plainDC(dc)) return strokeGDI(dc, kind, color, width, pts);
  int ox = pts[0].x, oy = pts[0].y;
  for (POINT p : pts) ox = std::min(ox, int(p.x)), oy = std::min(oy, int(p.y));
  std::vector<POINT> rel(pts);
  for (POINT& p : rel) p.x -= ox, p.y -= oy;
  const Mask& mk = mask(kind, width, rel);
  // A 32-bit DIB without masks holds 0x00RRGGBB.
  uint32_t v = uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | GetBValue(color);
  int bx = ox + mk.x0, by = oy + mk.y0;
  // Earlier GDI calls on the canvas must land first, or a batched one could paint over the stamp.
  GdiFlush();
  for (POINT p : mk.pixels) {
    int x = bx + p.x, y = by + p.y;
    // x needs its own test: one past the right edge would land in the next row.
    if (x >= 0 && y >= 0 && x < w_ && y < h_) bits_[size_t(y) * w_ + x] = v;
  }
}

}  // namespace hx::todo
