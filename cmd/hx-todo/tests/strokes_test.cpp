#include "strokes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>

using namespace hx::todo;

namespace {

// A 160 x 180 top-down canvas like the pet window's, filled with the key colour.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  Canvas() {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, 160, -180, 1, 32, BI_RGB};
    void* b = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &b, nullptr, 0);
    bits = static_cast<uint32_t*>(b);
    old = SelectObject(dc, bmp);
    HBRUSH key = CreateSolidBrush(0x00FE00FF);
    RECT all{0, 0, 160, 180};
    FillRect(dc, &all, key);
    DeleteObject(key);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

std::vector<POINT> moved(std::vector<POINT> pts, int dx, int dy) {
  for (POINT& p : pts) p.x += dx, p.y += dy;
  return pts;
}

}  // namespace

// Each stroke the pet draws, at whole-pixel places across the canvas and
// past its edges: stamped from the cache it is exactly what GDI draws.
TEST(StrokeCache, StampsWhatGdiDraws) {
  struct Shape {
    StrokeCache::Kind kind;
    int width;
    std::vector<POINT> pts;
  } shapes[] = {
      {StrokeCache::kEllipse, 2, {{0, 0}, {104, 92}}},
      {StrokeCache::kEllipse, 2, {{0, 0}, {105, 78}}},  // squashed while eating
      {StrokeCache::kBeziers, 3, {{8, 20}, {0, 4}, {14, 0}, {11, 12}, {16, 20}, {14, 6}, {28, 4}, {21, 15}}},
      {StrokeCache::kArc, 2, {{0, 0}, {14, 12}, {1, 6}, {13, 6}}},
      {StrokeCache::kFilledEllipse, 1, {{0, 0}, {18, 24}}},  // an eye
      {StrokeCache::kFilledEllipse, 1, {{0, 0}, {3, 3}}},    // a heart's lobe
      {StrokeCache::kFilledEllipse, 1, {{0, 0}, {85, 14}}},  // the shadow
  };
  StrokeCache cache;
  for (const Shape& s : shapes)
    for (POINT at : {POINT{28, 50}, POINT{29, 51}, POINT{-28, 40}, POINT{120, 150}, POINT{-3, -7}, POINT{76, 2}}) {
      Canvas gdi, stamped;
      cache.bind(stamped.dc, stamped.bits, 160, 180);
      std::vector<POINT> pts = moved(s.pts, at.x, at.y);
      strokeGDI(gdi.dc, s.kind, RGB(84, 58, 160), s.width, pts);
      cache.stroke(stamped.dc, s.kind, RGB(84, 58, 160), s.width, pts);
      ASSERT_EQ(std::memcmp(gdi.bits, stamped.bits, 160 * 180 * 4), 0)
          << "shape " << s.kind << " at " << at.x << "," << at.y;
    }
  EXPECT_EQ(cache.size(), std::size(shapes));  // one mask per shape, whatever its place
}

// Another DC than the bound canvas is drawn on by GDI.
TEST(StrokeCache, OnlyTheBoundCanvasIsStamped) {
  StrokeCache cache;
  Canvas bound, other, gdi;
  cache.bind(bound.dc, bound.bits, 160, 180);
  std::vector<POINT> box{{10, 10}, {130, 110}};
  strokeGDI(gdi.dc, StrokeCache::kEllipse, RGB(16, 16, 32), 2, box);
  cache.stroke(other.dc, StrokeCache::kEllipse, RGB(16, 16, 32), 2, box);
  EXPECT_EQ(std::memcmp(gdi.bits, other.bits, 160 * 180 * 4), 0);
  EXPECT_EQ(cache.size(), 0u);
}

// A canvas GDI clips is drawn by GDI itself.
TEST(StrokeCache, ClippedCanvasIsLeftToGdi) {
  StrokeCache cache;
  Canvas gdi, cached;
  cache.bind(cached.dc, cached.bits, 160, 180);
  for (Canvas* c : {&gdi, &cached}) {
    HRGN clip = CreateEllipticRgn(20, 20, 120, 120);
    SelectClipRgn(c->dc, clip);
    DeleteObject(clip);
  }
  std::vector<POINT> box{{10, 10}, {130, 110}};
  strokeGDI(gdi.dc, StrokeCache::kEllipse, RGB(16, 16, 32), 2, box);
  cache.stroke(cached.dc, StrokeCache::kEllipse, RGB(16, 16, 32), 2, box);
  EXPECT_EQ(std::memcmp(gdi.bits, cached.bits, 160 * 180 * 4), 0);
  EXPECT_EQ(cache.size(), 0u);
}
