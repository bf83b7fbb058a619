#include "cmd/hx-box/weather/weather_icons.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "hxui/theme.h"

namespace hx::box {
namespace {

// A 32 x 32 black canvas to draw one icon on.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* px = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  Canvas() {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB};
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&px), nullptr, 0);
    old = SelectObject(dc, bmp);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const {
    GdiFlush();
    uint32_t v = px[y * 32 + x];
    return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
  }
  bool blank() const {
    GdiFlush();
    for (int i = 0; i < 32 * 32; ++i)
      if (px[i] & 0xFFFFFF) return false;
    return true;
  }
};

TEST(WeatherIcons, KindsAndSizes) {
  struct Case {
    int kind, size, x, y;
    COLORREF want;  // 0: nothing drawn at all
  } cases[] = {
      {0, 18, 9, 9, hxui::AMBER},  // the sun's disc
      {2, 18, 9, 8, hxui::TEXT},   // the cloud's middle puff
      {6, 18, 9, 5, hxui::MUTED},  // the top fog bar
      {0, 7, 0, 0, 0},             // below 8 pixels
      {7, 18, 0, 0, 0},            // no such kind
      {-1, 18, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Canvas cv;
    wxDrawIcon(cv.dc, c.kind, 0, 0, c.size);
    if (c.want == 0) EXPECT_TRUE(cv.blank()) << c.kind << "/" << c.size;
    else EXPECT_EQ(cv.at(c.x, c.y), c.want) << c.kind;
  }
}

}  // namespace
}  // namespace hx::box
