// The weather icons: small vector drawings placed by fractions of their
// size, built from the toolkit's filled circles, rounded boxes and lines.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "cmd/hx-box/weather/weather_icons.h"
#include "cmd/hx-box/weather/weather_text.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/theme.h"

namespace hx::box {

using namespace hxui;

namespace {
// A COLORREF holds blue, green and red from high byte to low, so this is red 5A, green A8, blue
// F5: a light blue.
const COLORREF wxColRain = 0x00F5A85A;
const COLORREF wxColSnow = 0x00FFE3BF;

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, so opposite rays and flake arms come out
// mirrored.
int roundAway(double v) { return int(std::round(v)); }

// The rays run from 1.35 to 1.85 radii: a disc of 20 has them from 13.5 to 18.5 pixels off the
// centre. The whole sun is thus about 1.85 times d wide, which callers must leave room for.
void wxDrawSun(HDC dc, int cx, int cy, int d, int w, int rays) {
  FillCircle(dc, AMBER, cx, cy, d);
  double r = d / 2.0;
  for (int i = 0; i < rays; ++i) {
    double a = 2 * 3.14159265358979323846 * i / rays;
    Line(dc, AMBER, w, cx + roundAway(std::cos(a) * 1.35 * r), cy + roundAway(std::sin(a) * 1.35 * r),
         cx + roundAway(std::cos(a) * 1.85 * r), cy + roundAway(std::sin(a) * 1.85 * r));
  }
}

void wxDrawCloud(HDC dc, COLORREF c, int x, int y, int w, int h) {
  if (w < 6 || h < 6) return;
  // Multiplying before dividing keeps the percentages in integers: h = 20 gives 760 / 100 = 7,
  // while 38 / 100 first would give 0.
  int base = std::max(3, h * 38 / 100);
  FillRounded(dc, c, x + w * 4 / 100, y + h - base, w * 92 / 100, base, base / 2);
  FillCircle(dc, c, x + w * 28 / 100, y + h * 60 / 100, h * 50 / 100);
  FillCircle(dc, c, x + w * 50 / 100, y + h * 44 / 100, h * 70 / 100);
  FillCircle(dc, c, x + w * 72 / 100, y + h * 58 / 100, h * 52 / 100);
}

void wxDrawFlake(HDC dc, int cx, int cy, int a, int w) {
  a = std::max(1, a);
  // Three lines through the centre, 60 degrees apart, make six arms.
  for (int deg : {0, 60, 120}) {
    double t = deg * 3.14159265358979323846 / 180;
    int dx = roundAway(std::cos(t) * a), dy = roundAway(std::sin(t) * a);
    Line(dc, wxColSnow, w, cx - dx, cy - dy, cx + dx, cy + dy);
  }
}
}  // namespace

int wxIconSizePx() { return Scale(18); }
int wxIconGapPx() { return Scale(6); }
int wxTextPadRPx() { return Scale(4); }

void wxDrawIcon(HDC dc, int kind, int x, int y, int size) {
  if (size < 8) return;
  int w = wxIconStrokePx(size);
  auto R = [size](double f) { return wxIconRound(f, size); };
  switch (kind) {
    case 0: wxDrawSun(dc, x + R(0.5), y + R(0.5), R(0.46), w, 8); break;
    case 1:
      // The sun goes first so that the cloud covers its lower right part.
      wxDrawSun(dc, x + R(0.33), y + R(0.32), R(0.34), w, 5);
      wxDrawCloud(dc, TEXT, x + R(0.26), y + R(0.38), R(0.72), R(0.58));
      break;
    case 2: wxDrawCloud(dc, TEXT, x + R(0.04), y + R(0.2), R(0.92), R(0.62)); break;
    case 3:
      wxDrawCloud(dc, TEXT, x + R(0.04), y + R(0.04), R(0.92), R(0.54));
      // Each drop ends 0.07 of the size further left than it starts, which gives the rain its
      // slant.
      for (double f : {0.28, 0.5, 0.72}) Line(dc, wxColRain, w, x + R(f), y + R(0.68), x + R(f) - R(0.07), y + R(0.92));
      break;
    case 4:
      wxDrawCloud(dc, TEXT, x + R(0.04), y + R(0.04), R(0.92), R(0.54));
      for (double f : {0.26, 0.5, 0.74}) wxDrawFlake(dc, x + R(f), y + R(0.8), R(0.13), w);
      break;
    case 5:
      wxDrawCloud(dc, TEXT, x + R(0.04), y + R(0.02), R(0.92), R(0.52));
      // Three strokes form the bolt; each starts at the previous end point, so those fractions
      // have to change together.
      Line(dc, AMBER, w, x + R(0.56), y + R(0.52), x + R(0.4), y + R(0.74));
      Line(dc, AMBER, w, x + R(0.4), y + R(0.74), x + R(0.54), y + R(0.74));
      Line(dc, AMBER, w, x + R(0.54), y + R(0.74), x + R(0.42), y + R(0.96));
      break;
    case 6:
      Line(dc, MUTED, w, x + R(0.08), y + R(0.3), x + R(0.92), y + R(0.3));
      Line(dc, MUTED, w, x + R(0.22), y + R(0.54), x + R(0.78), y + R(0.54));
      Line(dc, MUTED, w, x + R(0.08), y + R(0.78), x + R(0.92), y + R(0.78));
      break;
    default: break;
  }
}

}  // namespace hx::box
