#include "pet/render.h"

#include <algorithm>
#include <climits>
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

// One blend of a fixed alpha and colour over every value a channel can
// hold: the same arithmetic as blendAt, done once per value instead of once
// per pixel. Shapes take it where they cover a pixel fully, which is most of
// their pixels. A chain of such blends composes into one table.
struct Lut {
  uint8_t ch[4][256];
};

Lut identityLut() {
  Lut l;
  for (auto& c : l.ch)
    for (int v = 0; v < 256; v++) c[v] = uint8_t(v);
  return l;
}

// l followed by the blend of alpha a and colour c.
void chainLut(Lut* l, double a, Color c) {
  if (a <= 0) return;
  if (a > 1) a = 1;
  const double k[4] = {c.b, c.g, c.r, 255};
  for (int i = 0; i < 4; i++)
    for (uint8_t& v : l->ch[i]) v = store(v * (1 - a) + k[i] * a);
}

Lut makeLut(double a, Color c) {
  Lut l = identityLut();
  chainLut(&l, a, c);
  return l;
}

inline __attribute__((always_inline)) void applyLut(uint8_t* p, const Lut& l) {
  p[0] = l.ch[0][p[0]], p[1] = l.ch[1][p[1]], p[2] = l.ch[2][p[2]], p[3] = l.ch[3][p[3]];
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

// The columns [*lo, *hi] whose pixel centres lie within `half` of c, less a
// pixel either side: safely inside, whatever the rounding. Empty (lo > hi)
// when half is not above 1.
void spanInside(double c, double half, int* lo, int* hi) {
  *lo = INT_MAX, *hi = INT_MIN;
  if (half <= 1) return;
  *lo = int(std::ceil(c - 0.5 - (half - 1)));
  *hi = int(std::floor(c - 0.5 + (half - 1)));
}

// The ellipse of blendEllipse. Each row is scanned only across the columns
// the ellipse can reach there (a pixel of margin either side, so rounding
// never drops one). When `full`, the same blend as tables, is given, the
// columns safely inside the part the ellipse covers fully take it without
// measuring their distance.
void ellipse(uint8_t* buf, int w, int h, double cx, double cy, double rx, double ry, double alpha, Color c,
             const Lut* full) {
  if (rx <= 0 || ry <= 0) return;
  int x0, x1, y0, y1;
  box(cx, rx, w, &x0, &x1);
  box(cy, ry, h, &y0, &y1);
  double edge = std::min(rx, ry) * 0.7;
  // Full cover: (1 − √q)·edge ≥ 1, that is q ≤ (1 − 1/edge)².
  const double qFull = full && edge > 1 ? (1 - 1 / edge) * (1 - 1 / edge) : -1;
  for (int y = y0; y <= y1; y++) {
    const double dy = (y + 0.5 - cy) / ry, dy2 = dy * dy;
    // dx² + dy² ≥ dy² ≥ 1: no coverage anywhere on the row.
    if (dy2 >= 1) continue;
    const double half = rx * std::sqrt(1 - dy2) + 1;
    const int xa = std::max(x0, int(std::floor(cx - half))), xb = std::min(x1, int(std::ceil(cx + half)));
    int fa = INT_MAX, fb = INT_MIN;
    if (dy2 < qFull) spanInside(cx, rx * std::sqrt(qFull - dy2), &fa, &fb);
    fa = std::max(fa, xa), fb = std::min(fb, xb);
    uint8_t* row = buf + int64_t(y) * w * 4;
    auto exact = [&](int x) {
      double dx = (x + 0.5 - cx) / rx;
      double cov = (1 - std::sqrt(dx * dx + dy2)) * edge;
      if (cov > 0) blendAt(row + x * 4, std::min(cov, 1.0) * alpha, c);
    };
    if (fa > fb) {
      for (int x = xa; x <= xb; x++) exact(x);
      continue;
    }
    for (int x = xa; x < fa; x++) exact(x);
    for (int x = fa; x <= fb; x++) applyLut(row + x * 4, *full);
    for (int x = fb + 1; x <= xb; x++) exact(x);
  }
}

}  // namespace

void blendPx(uint8_t* buf, int64_t i, double a, Color c) { blendAt(buf + i, a, c); }

void blendDisc(uint8_t* buf, int w, int h, double cx, double cy, double r, double alpha, Color c) {
  if (r <= 0) return;
  scanDisc(w, h, cx, cy, r, [&](int x, int y, double cov) { blendAt(buf + (int64_t(y) * w + x) * 4, cov * alpha, c); });
}

void blendEllipse(uint8_t* buf, int w, int h, double cx, double cy, double rx, double ry, double alpha, Color c) {
  ellipse(buf, w, h, cx, cy, rx, ry, alpha, c, nullptr);
}

namespace {

// sampleAvatar along one row of the canvas: v, and with it the two photo
// rows and their weight, is worked out once; at() then does the rest of
// sampleAvatar's arithmetic, in its order, for each u.
struct AvatarRow {
  const Image* img = nullptr;
  const uint8_t *r0 = nullptr, *r1 = nullptr;
  double fy = 0;
  bool ok = false;

  AvatarRow(const Image* im, double v) : img(im) {
    if (!im || im->empty() || v < 0 || v > 1) return;
    double y = v * (im->h - 1);
    int y0 = std::clamp(int(y), 0, im->h - 1), y1 = std::clamp(y0 + 1, 0, im->h - 1);
    fy = y - y0;
    r0 = im->pix.data() + size_t(y0) * size_t(im->stride);
    r1 = im->pix.data() + size_t(y1) * size_t(im->stride);
    ok = true;
  }

  inline __attribute__((always_inline)) bool at(double u, Color* out) const {
    if (!ok || u < 0 || u > 1) return false;
    double x = u * (img->w - 1);
    int x0 = std::clamp(int(x), 0, img->w - 1), x1 = std::clamp(x0 + 1, 0, img->w - 1);
    double fx = x - x0;
    const uint8_t *a = r0 + size_t(x0) * 4, *b = r0 + size_t(x1) * 4, *c = r1 + size_t(x0) * 4,
                  *d = r1 + size_t(x1) * 4;
    auto mix = [&](int ch) {
      return (double(a[ch]) * (1 - fx) + double(b[ch]) * fx) * (1 - fy) +
             (double(c[ch]) * (1 - fx) + double(d[ch]) * fx) * fy;
    };
    *out = {mix(0), mix(1), mix(2)};
    return true;
  }
};

}  // namespace

bool sampleAvatar(const Image* img, double u, double v, Color* out) {
  if (!img || img->empty() || u < 0 || u > 1 || v < 0 || v > 1) return false;
  return AvatarRow(img, v).at(u, out);
}

namespace {

// One of several discs around the same centre, drawn in order.
struct Ring {
  double r, alpha;
  Color c;
  enum Paint { Plain, Gradient, Photo } paint = Plain;
};

// A ring that, where it covers a pixel fully, replaces it whatever it held.
bool opaque(const Ring& g) { return g.paint != Ring::Plain || g.alpha >= 1; }

// The plain rings after the last opaque one, at full cover, as one table:
// what they do to a pixel inside every ring. The rings' radii do not matter.
Lut ringTail(const Ring* rings, int n) {
  int top = n - 1;
  while (top >= 0 && !opaque(rings[top])) top--;
  Lut l = identityLut();
  for (int i = top + 1; i < n; i++) chainLut(&l, rings[i].alpha, rings[i].c);
  return l;
}

// Each plain ring's blend at full cover, and ringTail: what drawRings takes
// for rings of these alphas and colours.
struct RingTables {
  Lut each[15];
  Lut tail;
};

RingTables ringTables(const Ring* rings, int n) {
  RingTables t;
  for (int i = 0; i < n; i++) t.each[i] = makeLut(rings[i].alpha, rings[i].c);
  t.tail = ringTail(rings, n);
  return t;
}

namespace {

// One drawRings call: the discs, their shared centre and the bounds they
// reach, worked out once; each row is then painted from its three spans.
class ringPainter {
 public:
  ringPainter(uint8_t* buf, int w, int h, double cx, double cy, const Ring* rings, int n, const Image* avatar,
              const RingTables& tables)
      : buf_(buf), w_(w), cx_(cx), cy_(cy), rings_(rings), n_(n), avatar_(avatar), tables_(tables) {
    double rmin = 1e300, rmax = -1e300;
    for (int i = 0; i < n; i++) rmin = std::min(rmin, rings[i].r), rmax = std::max(rmax, rings[i].r);
    rmax_ = rmax;
    if (rmax <= 0) return;
    top_ = n - 1;
    while (top_ >= 0 && !opaque(rings[top_])) top_--;
    box(cx, rmax, w, &x0_, &x1_);
    box(cy, rmax, h, &y0_, &y1_);
    // Squared distances safely inside every disc's full cover, and safely
    // outside every disc (margins far above the rounding of either form).
    const double inner = rmin - 0.5 - 1e-6, outer = rmax + 0.5 + 1e-6;
    inner2_ = top_ >= 0 && inner > 0 ? inner * inner : -1;
    outer2_ = outer * outer;
    photo_ = top_ >= 0 && rings[top_].paint == Ring::Photo;
  }

  void paint() {
    if (rmax_ <= 0) return;
    for (int y = y0_; y <= y1_; y++) paintRow(y);
  }

 private:
  bool colourAt(const Ring& g, int x, int y, Color* c) const {
    if (g.paint == Ring::Plain) {
      *c = g.c;
      return true;
    }
    if (g.paint == Ring::Gradient) {
      double t = std::clamp((y + 0.5 - cy_) / (2 * g.r) + 0.5, 0.0, 1.0);
      *c = Color{petPurple.r * (1 - t) + petPurpleLight.r * t, petPurple.g * (1 - t) + petPurpleLight.g * t,
                 petPurple.b * (1 - t) + petPurpleLight.b * t};
      return true;
    }
    return sampleAvatar(avatar_, (x + 0.5 - cx_) / (2 * g.r) + 0.5, (y + 0.5 - cy_) / (2 * g.r) + 0.5, c);
  }

  // The pixel every disc covers fully, from the colour the top ring gives it.
  void inside(uint8_t* p, Color c) const {
    const Lut& tail = tables_.tail;
    p[0] = tail.ch[0][store(c.b)], p[1] = tail.ch[1][store(c.g)], p[2] = tail.ch[2][store(c.r)];
    p[3] = tail.ch[3][255];
  }

  // One pixel of the row, each disc blended over it in turn.
  void ringByRing(uint8_t* row, int x, int y, double dy) const {
    const double dx = x + 0.5 - cx_;
    if (dx * dx + dy * dy > outer2_) return;
    uint8_t* p = row + x * 4;
    const double dist = std::hypot(dx, dy);
    for (int i = 0; i < n_; i++) {
      const Ring& g = rings_[i];
      if (g.r <= 0) continue;
      double c = g.r + 0.5 - dist;
      if (c <= 0) continue;
      if (c >= 1 && g.paint == Ring::Plain) {
        applyLut(p, tables_.each[i]);
        continue;
      }
      double cov = std::min(c, 1.0);
      Color col;
      if (!colourAt(g, x, y, &col)) continue;
      blendAt(p, g.paint == Ring::Plain ? cov * g.alpha : cov, col);
    }
  }

  // The columns inside every disc's full cover, [fa, fb]: the top ring's
  // colour for a plain or gradient ring, the photo's row for the photo.
  void paintInside(uint8_t* row, int y, double dy, int fa, int fb) const {
    if (photo_) {
      const double r = rings_[top_].r;
      AvatarRow arow(avatar_, dy / (2 * r) + 0.5);
      for (int x = fa; x <= fb; x++) {
        Color c;
        if (arow.at((x + 0.5 - cx_) / (2 * r) + 0.5, &c)) inside(row + x * 4, c);
        else ringByRing(row, x, y, dy);
      }
      return;
    }
    Color c;
    colourAt(rings_[top_], fa, y, &c);
    uint8_t px[4];
    inside(px, c);
    for (int x = fa; x <= fb; x++) std::memcpy(row + x * 4, px, 4);
  }

  void paintRow(int y) const {
    const double dy = y + 0.5 - cy_, dy2 = dy * dy;
    if (dy2 > outer2_) return;
    // The columns the discs can reach on this row, and those safely inside
    // every disc's full cover.
    const double reach = std::sqrt(outer2_ - dy2) + 1;
    const int xa = std::max(x0_, int(std::floor(cx_ - reach))), xb = std::min(x1_, int(std::ceil(cx_ + reach)));
    int fa = INT_MAX, fb = INT_MIN;
    if (dy2 < inner2_) spanInside(cx_, std::sqrt(inner2_ - dy2), &fa, &fb);
    fa = std::max(fa, xa), fb = std::min(fb, xb);
    uint8_t* row = buf_ + int64_t(y) * w_ * 4;
    if (fa > fb) {
      for (int x = xa; x <= xb; x++) ringByRing(row, x, y, dy);
      return;
    }
    for (int x = xa; x < fa; x++) ringByRing(row, x, y, dy);
    paintInside(row, y, dy, fa, fb);
    for (int x = fb + 1; x <= xb; x++) ringByRing(row, x, y, dy);
  }

  uint8_t* const buf_;
  const int w_;
  const double cx_, cy_;
  const Ring* const rings_;
  const int n_;
  const Image* const avatar_;
  const RingTables& tables_;
  double rmax_ = 0, inner2_ = -1, outer2_ = 0;
  int top_ = -1, x0_ = 0, x1_ = 0, y0_ = 0, y1_ = -1;
  bool photo_ = false;
};

}  // namespace

// The discs of `rings` in their order, as blendDisc (or the body's and the
// photo's scans) would draw them one after the other. Each pixel's distance
// from the shared centre is measured once instead of once per disc, and a
// plain ring that covers a pixel fully blends it through its table. A pixel
// that every disc covers fully ends as the last opaque ring paints it, then
// the plain rings after it, which the tail table holds; for a plain or
// gradient ring that colour is the same along a row and is worked out once
// per row. The result is the same, byte for byte.
void drawRings(uint8_t* buf, int w, int h, double cx, double cy, const Ring* rings, int n, const Image* avatar,
               const RingTables& tables) {
  ringPainter(buf, w, h, cx, cy, rings, n, avatar, tables).paint();
}

// Halo, photo, ring.
int avatarRings(double r, Ring* out) {
  int n = 0;
  for (int i = 0; i < 8; i++) out[n++] = {r + 0.45 * i, 0.16 * (1 - i / 8.0), petPurple};
  out[n++] = {r, 1, {}, Ring::Photo};
  for (int i = 0; i < 6; i++) out[n++] = {r + 0.6 + 0.45 * i, 0.055, petPurpleLight};
  return n;
}

// Body, then its glow.
int bodyRings(double r, Ring* out) {
  out[0] = {r, 1, {}, Ring::Gradient};
  for (int i = 0; i < 8; i++) out[1 + i] = {r + 0.5 * i, 0.12 * (1 - i / 8.0), petPurpleLight};
  return 9;
}

// The blends that every frame repeats, as tables made once.
struct Tables {
  Lut shadow = makeLut(0.16, petBlack);
  Lut ear = makeLut(1, petPurple), earInner = makeLut(0.42, petPink);
  Lut eyeClosed = makeLut(0.85, petDark), eyeWhite = makeLut(1, petWhite), pupil = makeLut(1, petDark);
  Lut mouth = makeLut(0.55, petDark);
  RingTables avatar, body;
  Tables() {
    Ring g[15];
    avatar = ringTables(g, avatarRings(1, g));
    body = ringTables(g, bodyRings(1, g));
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

void renderPet(uint8_t* buf, int w, int h, const Image* avatar, const Frame& f) {
  const Tables& T = tables();
  std::memset(buf, 0, size_t(w) * size_t(h) * 4);
  const double s = f.scale, r = 45 * s;
  const double cx = w / 2.0 + f.sway, cy = h / 2.0 - 4 + f.bob;
  for (int k = -1; k <= 1; k++)
    ellipse(buf, w, h, cx + 0.15 * f.sway, h - 17 + 2 * k, 0.92 * r, 11 * s, 0.16, petBlack, &T.shadow);

  Ring rings[15];
  if (avatar && !avatar->empty()) {
    int n = avatarRings(r, rings);
    drawRings(buf, w, h, cx, cy, rings, n, avatar, T.avatar);
    return;
  }

  for (int side : {-1, 1}) {
    double ex = cx + 28 * s * side, ey = cy - 0.72 * r;
    ellipse(buf, w, h, ex, ey, 15 * s, 17 * s, 1, petPurple, &T.ear);
    ellipse(buf, w, h, ex, ey + 1.5 * s, 7.5 * s, 9 * s, 0.42, petPink, &T.earInner);
  }
  int n = bodyRings(r, rings);
  drawRings(buf, w, h, cx, cy, rings, n, nullptr, T.body);
  for (int side : {-1, 1}) {
    double ex = cx + 15.5 * s * side, ey = cy - 7 * s;
    if (f.blink > 0.5) {
      ellipse(buf, w, h, ex, ey, 6.8 * s, 1.8 * s, 0.85, petDark, &T.eyeClosed);
      continue;
    }
    double k = 1 - 0.7 * f.blink;
    ellipse(buf, w, h, ex, ey, 6.8 * s, 8.2 * s * k, 1, petWhite, &T.eyeWhite);
    ellipse(buf, w, h, ex + 0.8 * s * side, ey + 2.6 * s, 3.4 * s, 4.4 * s * k, 1, petDark, &T.pupil);
    blendDisc(buf, w, h, ex - 1.8 * s, ey - 2.2 * s, 1.7 * s, 1, petWhite);
  }
  blendDisc(buf, w, h, cx - 27 * s, cy + 13 * s, 7 * s, 0.36, petPink);
  blendDisc(buf, w, h, cx + 27 * s, cy + 13 * s, 7 * s, 0.36, petPink);
  ellipse(buf, w, h, cx, cy + 10 * s, 4.2 * s, 2.4 * s, 0.55, petDark, &T.mouth);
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

int petFramePeriodMs(double, double hopLeft) { return hopLeft > 0 ? kFrameMs : kBreathFrameMs; }

}  // namespace hx::pet
