/*
 * Computes where pets, bubbles and crop selections go, from plain numbers and without keeping
 * state. For a bubble, bubbleCompute turns text measurements into a card size, bubblePlace picks
 * the side of the pet where that card fits, and bubbleCardOffset and bubbleTailTri take the chosen
 * tail side to position the card and its tail. For cropping, cropView fits the photo into the
 * window, squareSel follows a drag in window pixels, and cropPhotoRect converts the selection back
 * to photo pixels.
 */
#include "pet/geom.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace hx::pet {

int phys(double v, double P) { return P > 0 ? int(v * P + 0.5) : int(v); }

// Clamps in physical pixels and returns design units. With canvas 100, f 1.5 and a screen 1920
// wide, the pet is 150 wide: px -75 stays, -76 becomes 0, and 1846 becomes 1770, returned as 1180.
Point clampPetPos(int x, int y, int canvas, double f, int sw, int sh) {
  if (f <= 0) f = 1;
  // Rounded half up on both sides of zero, so that a pet one pixel past the
  // half-off line on the left is caught as on the right.
  auto rnd = [](double v) { return int(std::floor(v + 0.5)); };
  int pw = rnd(canvas * f), ph = pw;
  int px = rnd(x * f), py = rnd(y * f);
  if (px < -(pw / 2)) px = 0;
  // The top edge allows no overhang, unlike the other three, which let half the pet go past.
  if (py < 0) py = 0;
  if (px > sw - pw / 2) px = sw - pw;
  if (py > sh - ph / 2) py = sh - ph;
  return {rnd(px / f), rnd(py / f)};
}

Point freePetSpot(Point want, int w, int h, const std::vector<Rect>& taken, Rect area, int gap) {
  int x = want.x, y = want.y;
  // Each step moves left past at least one pet or up a row.
  const size_t rows = size_t(std::max(0, area.height()) / std::max(1, h + gap)) + 2;
  for (size_t steps = 0; steps < (taken.size() + 1) * rows; steps++) {
    int left = INT_MAX;
    // Finds the leftmost edge among the pets closer than gap to this spot. Moving to left - gap -
    // w clears all of them at once: with left 450, gap 10 and w 100 the next x is 340.
    for (const Rect& t : taken)
      if (!t.empty() && x < t.right + gap && t.left < x + w + gap && y < t.bottom + gap && t.top < y + h + gap)
        left = std::min(left, t.left);
    if (left == INT_MAX) return {x, y};
    x = left - gap - w;
    if (x < area.left) {
      // A used-up row restarts at the wanted x, pulled in if needed to fit the right edge, one row
      // higher.
      x = std::min(want.x, area.right - w);
      y -= h + gap;
      if (y < area.top) break;
    }
  }
  return want;
}

BubbleLayout bubbleCompute(double P, const BubbleMetrics& m, int (*measureBody)(void*, int), void* ctx) {
  auto S = [P](double v) { return phys(v, P); };
  BubbleLayout l;
  // Bounds of the content width, the card's limits less 16 of padding on both sides: 168 and 328
  // at P = 1.
  const int lo = S(200) - 2 * S(16), hi = S(360) - 2 * S(16);
  // The title shares its row with the close button, 24 wide after a space of 8.
  int need = m.titleW + S(24) + S(8);
  if (m.hasBody) need = std::max(need, m.bodyMaxLineW);
  std::vector<int> bw;
  int total = 0;
  for (size_t i = 0; i < m.labelW.size(); i++) {
    bw.push_back(m.labelW[i] + 2 * S(12));
    total += bw.back() + (i ? S(8) : 0);
  }
  // Buttons widen the card only if they all fit in one row within hi; otherwise they wrap and the
  // text decides. Two labels 80 wide need 104 + 8 + 104 = 216.
  int inner = (!bw.empty() && total <= hi && total > need) ? total : need;
  l.innerW = inner = std::clamp(inner, lo, hi);
  int lineH = m.lineH > 0 ? m.lineH : 16;
  if (m.hasBody) {
    int full = measureBody ? measureBody(ctx, inner) : lineH;
    // Rounds up to whole lines: a height of 33 at line height 16 gives 3 lines, so overflow is set
    // and bodyH stays at two lines, 32.
    int lines = std::max(1, (full + lineH - 1) / lineH);
    l.bodyLines = lines;
    l.overflow = lines > 2;
    l.bodyH = lineH * std::min(lines, 2);
  }
  l.cardW = inner + 2 * S(16);
  l.cardH = m.titleH + 2 * S(12) + (m.hasBody ? l.bodyH + S(8) : 0);
  if (!bw.empty()) {
    int top = m.titleH + S(12) + (m.hasBody ? l.bodyH + S(8) : 0) + S(12);
    int x = S(16);
    l.btnRows = 1;
    for (int w : bw) {
      if (w > inner) {
        w = inner;
        l.btnCut++;
      }
      // The first button of a row never wraps, and since its width was cut to inner it still fits.
      if (x > S(16) && x + w > S(16) + inner) {
        x = S(16);
        top += S(34) + S(8);
        l.btnRows++;
      }
      l.btnRel.push_back({x, top, x + w, top + S(34)});
      x += w + S(8);
    }
    l.cardH += S(12) + l.btnRows * S(34) + (l.btnRows - 1) * S(8);
  }
  int right = l.cardW - S(16);
  l.closeRel = {right - S(24), S(12), right, S(12) + S(24)};
  return l;
}

BubblePlace bubblePlace(double P, int W, int H, Rect work, int px, int py, int canvas) {
  auto S = [P](double v) { return phys(v, P); };
  // The card keeps a margin of 8 scaled pixels from the work area's edges.
  const int loX = work.left + S(8), loY = work.top + S(8), hiX = work.right - S(8), hiY = work.bottom - S(8);
  const int cx = px + canvas / 2, cy = py + canvas / 2;
  const int t = S(12), r = S(10);
  const int R = int(std::lround(45 * (P > 0 ? P : 1)));
  int yc = cy - H / 2;
  // Centres the card on the pet and shifts it to stay inside; a card taller than the space is
  // pinned to the top margin.
  int y = (hiY - H >= loY && yc >= loY) ? std::min(hiY - H, yc) : loY;
  int xc = cx - W / 2;
  int x = (hiX - W >= loX && xc >= loX) ? std::min(hiX - W, xc) : loX;
  // Keeps the tail's base off the card's rounded corners. At P = 1 and L = 100 the position stays
  // within 16 to 84; a side too short for that gets 16.
  auto along = [&](int L, int v) {
    return (L - r - t / 2 >= r + t / 2 && v >= r + t / 2) ? std::min(v, L - r - t / 2) : r + t / 2;
  };
  BubblePlace b;
  // Sides are tried in the order right, left, above, below, and the first with room for card and
  // tail wins.
  if (cx + R + W + t <= hiX) {
    b.win = {cx + R, y, cx + R + W + t, y + H};
    b.tail = 2;
    b.tailPos = along(H, cy - y);
  } else if (cx - R - W - t >= loX) {
    b.win = {cx - R - W - t, y, cx - R, y + H};
    b.tail = 3;
    b.tailPos = along(H, cy - y);
  } else if (cy - R - t - H >= loY) {
    b.win = {x, cy - R - t - H, x + W, cy - R};
    b.tail = 0;
    b.tailPos = along(W, cx - x);
  } else if (cy + R + H + t <= hiY) {
    b.win = {x, cy + R, x + W, cy + R + H + t};
    b.tail = 1;
    b.tailPos = along(W, cx - x);
  } else {
    // No side has room, so the card is pushed back from the right margin and may cover the pet,
    // but never starts left of loX.
    int a = hiX - W - t, c = cx + R;
    int left = (a >= loX && c >= loX) ? std::min(a, c) : loX;
    b.win = {left, y, left + W + t, y + H};
    b.tail = 2;
    b.tailPos = along(H, cy - y);
  }
  // Distance from the circle of radius R around the pet to the window's tail side: 0 for the four
  // regular sides, possibly negative in the fallback.
  switch (b.tail) {
    case 1: b.tipGap = b.win.top - cy - R; break;
    case 2: b.tipGap = b.win.left - cx - R; break;
    case 3: b.tipGap = cx - R - b.win.right; break;
    default: b.tipGap = cy - R - b.win.bottom; break;
  }
  return b;
}

// The window is larger than the card by the tail's length; only a tail on the left or top pushes
// the card away from the origin.
Point bubbleCardOffset(double P, int tail) {
  int t = phys(12, P);
  if (tail == 2) return {t, 0};
  if (tail == 1) return {0, t};
  return {0, 0};
}

std::vector<Point> bubbleTailTri(double P, int tail, int p, int W, int H) {
  int t = phys(12, P), h = t / 2;
  switch (tail) {
    case 0: return {{p - h, H}, {p, H + t}, {p + h, H}};
    case 1: return {{p - h, t}, {p + h, t}, {p, 0}};
    case 2: return {{t, p - h}, {0, p}, {t, p + h}};
    default: return {{W, p - h}, {W + t, p}, {W, p + h}};
  }
}

CropView cropView(int w, int h) {
  CropView v;
  // Shrinks to fit 760 × 520 but never enlarges. A 1520 × 520 photo gets scale 0.5 and shows as
  // 760 × 260 at (30, 170), with a centred selection of 260 starting at x 280.
  double s = std::min({760.0 / w, 520.0 / h, 1.0});
  if (s <= 0) s = 1;
  v.scale = s;
  v.dispW = std::max(1, int(w * s));
  v.dispH = std::max(1, int(h * s));
  v.imgX = (kCropClientW - v.dispW) / 2;
  v.imgY = 40 + (520 - v.dispH) / 2;
  int side = std::min(v.dispW, v.dispH);
  v.sel.left = v.imgX + (v.dispW - side) / 2;
  v.sel.top = v.imgY + (v.dispH - side) / 2;
  v.sel.right = v.sel.left + side;
  v.sel.bottom = v.sel.top + side;
  return v;
}

// The anchor corner stays fixed and the longer drag direction sets the side, capped by the room
// left in the photo both ways. Dragging 30 across and 80 down gives 80 if there is room; no
// movement gives 1.
Rect squareSel(const CropView& v, int ax, int ay, int mx, int my) {
  int dx = mx - ax, dy = my - ay;
  int want = std::max(std::abs(dx), std::abs(dy));
  int across = dx < 0 ? ax - v.imgX : v.imgX + v.dispW - ax;
  int down = dy < 0 ? ay - v.imgY : v.imgY + v.dispH - ay;
  int side = std::max(1, std::min({across, down, want}));
  Rect r;
  r.left = dx < 0 ? ax - side : ax;
  r.top = dy < 0 ? ay - side : ay;
  r.right = r.left + side;
  r.bottom = r.top + side;
  return r;
}

// Each corner is rounded separately, so width and height can differ by one; cropSquareTo then uses
// the shorter. At scale 0.5, a selection of 260 starting 250 into the shown photo covers photo
// columns 500 to 1020.
Rect cropPhotoRect(const CropView& v, const Rect& sel) {
  double rx = (sel.left - v.imgX) / v.scale, ry = (sel.top - v.imgY) / v.scale, k = sel.width() / v.scale;
  int x0 = int(std::lround(rx)), y0 = int(std::lround(ry)), x1 = int(std::lround(rx + k)),
      y1 = int(std::lround(ry + k));
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace hx::pet
