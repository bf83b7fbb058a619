#include "pet/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hx::pet {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t store(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return uint8_t(int(v + 0.5));
}

// blendPx, inlined into the shape scans (it is called for every pixel of
// every shape, every frame).
inline __attribute__((always_inline)) void blendAt(uint8_t* p, double a, Color c) {
  if (a <= 0) return;
  if (a > 1) a = 1;
  p[0] = store(p[0] * (1 - a) + c.b * a);
  p[1] = store(p[1] * (1 - a) + c.g * a);
  p[2] = store(p[2] * (1 - a) + c.r * a);
  p[3] = store(p[3] * (1 - a) + 255 * a);
}

// The pixel box trunc(c − r − 1) … trunc(c + r + 1), clipped to the canvas.
void box(double c, double r, int n, int* lo, int* hi) {
  *lo = std::max(int(c - r - 1), 0);
  *hi = std::min(int(c + r + 1), n - 1);
}

// The disc scan shared by the plain disc, the photo and the body: coverage
// r + 0.5 − distance, one pixel of soft edge.
template <typename F>
void scanDisc(int w, int h, double cx, double cy, double r, F&& f) {
  int x0, x1, y0, y1;
  box(cx, r, w, &x0, &x1);
  box(cy, r, h, &y0, &y1);
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      double c = r + 0.5 - std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (c > 0) f(x, y, std::min(c, 1.0));
    }
}

}  // namespace

void blendPx(uint8_t* buf, int64_t i, double a, Color c) { blendAt(buf + i, a, c); }

void blendDisc(uint8_t* buf, int w, int h, double cx, double cy, double r, double alpha, Color c) {
  if (r <= 0) return;
  scanDisc(w, h, cx, cy, r, [&](int x, int y, double cov) { blendAt(buf + (int64_t(y) * w + x) * 4, cov * alpha, c); });
}

void blendEllipse(uint8_t* buf, int w, int h, double cx, double cy, double rx, double ry, double alpha, Color c) {
  if (rx <= 0 || ry <= 0) return;
  int x0, x1, y0, y1;
  box(cx, rx, w, &x0, &x1);
  box(cy, ry, h, &y0, &y1);
  double edge = std::min(rx, ry) * 0.7;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      double cov = (1 - std::sqrt(dx * dx + dy * dy)) * edge;
      if (cov > 0) blendAt(buf + (int64_t(y) * w + x) * 4, std::min(cov, 1.0) * alpha, c);
    }
}

bool sampleAvatar(const Image* img, double u, double v, Color* out) {
  if (!img || img->empty() || u < 0 || u > 1 || v < 0 || v > 1) return false;
  double x = u * (img->w - 1), y = v * (img->h - 1);
  int x0 = std::clamp(int(x), 0, img->w - 1), x1 = std::clamp(x0 + 1, 0, img->w - 1);
  int y0 = std::clamp(int(y), 0, img->h - 1), y1 = std::clamp(y0 + 1, 0, img->h - 1);
  double fx = x - x0, fy = y - y0;
  auto p = [&](int px, int py, int ch) {
    return double(img->pix[size_t(py) * size_t(img->stride) + size_t(px) * 4 + size_t(ch)]);
  };
  auto mix = [&](int ch) {
    return (p(x0, y0, ch) * (1 - fx) + p(x1, y0, ch) * fx) * (1 - fy) + (p(x0, y1, ch) * (1 - fx) + p(x1, y1, ch) * fx) * fy;
  };
  *out = {mix(0), mix(1), mix(2)};
  return true;
}

namespace {

// One of several discs around the same centre, drawn in order.
struct Ring {
  double r, alpha;
  Color c;
  enum Paint { Plain, Gradient, Photo } paint = Plain;
};

// The discs of `rings` in their order, as blendDisc (or the body's and the
// photo's scans) would draw them one after the other. Each pixel's distance
// from the shared centre is measured once instead of once per disc; pixels
// that every disc covers fully and that were still clear get the colour the
// sequence gives to a clear pixel of their row, worked out once per row. The
// result is the same, byte for byte.
void drawRings(uint8_t* buf, int w, int h, double cx, double cy, const Ring* rings, int n, const Image* avatar) {
  double rmin = 1e300, rmax = -1e300;
  for (int i = 0; i < n; i++) rmin = std::min(rmin, rings[i].r), rmax = std::max(rmax, rings[i].r);
  if (rmax <= 0) return;
  int x0, x1, y0, y1;
  box(cx, rmax, w, &x0, &x1);
  box(cy, rmax, h, &y0, &y1);
  auto colourAt = [&](const Ring& g, int x, int y, Color* c) {
    if (g.paint == Ring::Plain) {
      *c = g.c;
      return true;
    }
    if (g.paint == Ring::Gradient) {
      double t = std::clamp((y + 0.5 - cy) / (2 * g.r) + 0.5, 0.0, 1.0);
      *c = Color{petPurple.r * (1 - t) + petPurpleLight.r * t, petPurple.g * (1 - t) + petPurpleLight.g * t,
                 petPurple.b * (1 - t) + petPurpleLight.b * t};
      return true;
    }
    return sampleAvatar(avatar, (x + 0.5 - cx) / (2 * g.r) + 0.5, (y + 0.5 - cy) / (2 * g.r) + 0.5, c);
  };
  bool rowCacheable = true;
  for (int i = 0; i < n; i++)
    if (rings[i].paint == Ring::Photo || rings[i].r <= 0) rowCacheable = false;
  // Squared distances safely inside every disc's full cover, and safely
  // outside every disc (margins far above the rounding of either form).
  const double inner = rmin - 0.5 - 1e-6, outer = rmax + 0.5 + 1e-6;
  const double inner2 = inner > 0 ? inner * inner : -1, outer2 = outer * outer;
  for (int y = y0; y <= y1; y++) {
    const double dy = y + 0.5 - cy;
    uint8_t clear[4] = {0, 0, 0, 0};
    bool clearDone = false;
    for (int x = x0; x <= x1; x++) {
      const double dx = x + 0.5 - cx, d2 = dx * dx + dy * dy;
      if (d2 > outer2) continue;
      uint8_t* p = buf + (int64_t(y) * w + x) * 4;
      if (rowCacheable && d2 < inner2 && (p[0] | p[1] | p[2] | p[3]) == 0) {
        if (!clearDone) {
          for (int i = 0; i < n; i++) {
            Color c;
            colourAt(rings[i], x, y, &c);
            blendAt(clear, rings[i].paint == Ring::Plain ? rings[i].alpha : 1.0, c);
          }
          clearDone = true;
        }
        std::memcpy(p, clear, 4);
        continue;
      }
      const double dist = std::hypot(dx, dy);
      for (int i = 0; i < n; i++) {
        const Ring& g = rings[i];
        if (g.r <= 0) continue;
        double c = g.r + 0.5 - dist;
        if (c <= 0) continue;
        double cov = std::min(c, 1.0);
        Color col;
        if (!colourAt(g, x, y, &col)) continue;
        blendAt(buf + (int64_t(y) * w + x) * 4, g.paint == Ring::Plain ? cov * g.alpha : cov, col);
      }
    }
  }
}

}  // namespace

void renderPet(uint8_t* buf, int w, int h, const Image* avatar, const Frame& f) {
  std::memset(buf, 0, size_t(w) * size_t(h) * 4);
  const double s = f.scale, r = 45 * s;
  const double cx = w / 2.0 + f.sway, cy = h / 2.0 - 4 + f.bob;
  for (int k = -1; k <= 1; k++) blendEllipse(buf, w, h, cx + 0.15 * f.sway, h - 17 + 2 * k, 0.92 * r, 11 * s, 0.16, petBlack);

  if (avatar && !avatar->empty()) {
    // Halo, photo, ring.
    Ring rings[15];
    int n = 0;
    for (int i = 0; i < 8; i++) rings[n++] = {r + 0.45 * i, 0.16 * (1 - i / 8.0), petPurple};
    rings[n++] = {r, 1, {}, Ring::Photo};
    for (int i = 0; i < 6; i++) rings[n++] = {r + 0.6 + 0.45 * i, 0.055, petPurpleLight};
    drawRings(buf, w, h, cx, cy, rings, n, avatar);
    return;
  }

  for (int side : {-1, 1}) {
    double ex = cx + 28 * s * side, ey = cy - 0.72 * r;
    blendEllipse(buf, w, h, ex, ey, 15 * s, 17 * s, 1, petPurple);
    blendEllipse(buf, w, h, ex, ey + 1.5 * s, 7.5 * s, 9 * s, 0.42, petPink);
  }
  {
    // Body, then its glow.
    Ring rings[9];
    rings[0] = {r, 1, {}, Ring::Gradient};
    for (int i = 0; i < 8; i++) rings[1 + i] = {r + 0.5 * i, 0.12 * (1 - i / 8.0), petPurpleLight};
    drawRings(buf, w, h, cx, cy, rings, 9, nullptr);
  }
  for (int side : {-1, 1}) {
    double ex = cx + 15.5 * s * side, ey = cy - 7 * s;
    if (f.blink > 0.5) {
      blendEllipse(buf, w, h, ex, ey, 6.8 * s, 1.8 * s, 0.85, petDark);
      continue;
    }
    double k = 1 - 0.7 * f.blink;
    blendEllipse(buf, w, h, ex, ey, 6.8 * s, 8.2 * s * k, 1, petWhite);
    blendEllipse(buf, w, h, ex + 0.8 * s * side, ey + 2.6 * s, 3.4 * s, 4.4 * s * k, 1, petDark);
    blendDisc(buf, w, h, ex - 1.8 * s, ey - 2.2 * s, 1.7 * s, 1, petWhite);
  }
  blendDisc(buf, w, h, cx - 27 * s, cy + 13 * s, 7 * s, 0.36, petPink);
  blendDisc(buf, w, h, cx + 27 * s, cy + 13 * s, 7 * s, 0.36, petPink);
  blendEllipse(buf, w, h, cx, cy + 10 * s, 4.2 * s, 2.4 * s, 0.55, petDark);
}

Frame petFrameAt(double t, double P, double hopLeft) {
  Frame f;
  f.scale = P * (1 + 0.03 * (0.5 - 0.5 * std::cos(2 * kPi * t / 4.5)));
  f.sway = P * 4 * std::sin(2 * kPi * t / 5.1);
  double hop = hopLeft > 0 ? 14 * std::fabs(std::sin(3 * kPi * (1 - 0.5 * hopLeft))) : 0;
  f.bob = P * (3 * std::sin(2 * kPi * t / 3.2) - hop);
  double m = std::fmod(t, 3.6);
  f.blink = m > 3.3 ? std::sin(kPi * (m - 3.3) / 0.3) : 0;
  return f;
}

}  // namespace hx::pet
