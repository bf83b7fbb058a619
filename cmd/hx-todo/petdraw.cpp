// One frame of the pet: a round violet creature with a tuft, big eyes,
// cheeks and a smile that breathes, blinks, hops, eats, is ringed by hearts,
// turns grey with a yellow "!" when hungry and shows its mood word below.
// Drawn on a 160 x 180 canvas already filled with the key colour.
#include <windows.h>

#include <cmath>
#include <functional>

#include "app.h"
#include "frame/text.h"
#include "hxui/theme.h"
#include "petmath.h"
#include "strokes.h"

namespace hx::todo {

namespace {

using namespace std::chrono;
constexpr double kPi = 3.14159265358979323846;

// Process-wide: the pet's one canvas's stroke stamps, kept across frames; UI
// thread only.
StrokeCache strokes;

// Runs step with a new pen and brush selected, then puts the old ones back before deleting,
// because GDI will not properly delete an object that is still selected into a DC.
void withPenBrush(HDC dc, COLORREF pen, int width, COLORREF fill, const std::function<void()>& step) {
  HPEN p = CreatePen(PS_SOLID, width, pen);
  HBRUSH b = CreateSolidBrush(fill);
  HGDIOBJ op = SelectObject(dc, p), ob = SelectObject(dc, b);
  step();
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(p);
  DeleteObject(b);
}

// The stock NULL_BRUSH leaves the inside of a shape unpainted; as a stock object it is not deleted
// here, unlike the pen.
void withHollowBrush(HDC dc, COLORREF pen, int width, const std::function<void()>& step) {
  HPEN p = CreatePen(PS_SOLID, width, pen);
  HGDIOBJ op = SelectObject(dc, p), ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
  step();
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(p);
}

void ellipseC(HDC dc, double cx, double cy, double rx, double ry) {
  Ellipse(dc, int(cx - rx), int(cy - ry), int(cx + rx), int(cy + ry));
}

void fillEllipse(HDC dc, COLORREF c, double cx, double cy, double rx, double ry) {
  strokes.stroke(dc, StrokeCache::kFilledEllipse, c, 1, {{int(cx - rx), int(cy - ry)}, {int(cx + rx), int(cy + ry)}});
}

// The pen has the fill's colour, so the border drawn by Polygon merges with the inside.
void triangle(HDC dc, COLORREF c, double x1, double y1, double x2, double y2, double x3, double y3) {
  POINT pts[3] = {{int(x1), int(y1)}, {int(x2), int(y2)}, {int(x3), int(y3)}};
  withPenBrush(dc, c, 1, c, [&] { Polygon(dc, pts, 3); });
}

void rect(HDC dc, COLORREF c, int l, int t, int r, int b) {
  withPenBrush(dc, c, 1, c, [&] { Rectangle(dc, l, t, r, b); });
}

// Paints one-pixel rows, the first in top and the last in bottom: with h = 92, row 45 mixes at
// 45/91. A single row takes t = 0, which avoids dividing by zero.
void fillVGradient(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF bottom) {
  if (w <= 0 || h <= 0) return;
  for (int i = 0; i < h; i++) {
    double t = h < 2 ? 0 : double(i) / (h - 1);
    HBRUSH b = CreateSolidBrush(hxui::Mix(top, bottom, t));
    RECT r{x, y + i, x + w, y + i + 1};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
}

void textOut(HDC dc, int x, int y, const std::string& s) {
  std::wstring w = Widen(s);
  TextOutW(dc, x, y, w.c_str(), int(w.size()));
}

// Any number other than 1 or 2 draws the milk carton, so the caller must check first that food is
// to be shown.
void drawFood(HDC dc, int food, double x, double y) {
  if (food == 1) {
    COLORREF c = RGB(255, 177, 78);
    fillEllipse(dc, c, x, y, 10, 4);
    triangle(dc, c, x + 8, y, x + 16, y - 5, x + 16, y + 5);
  } else if (food == 2) {
    fillEllipse(dc, RGB(210, 160, 64), x, y, 7, 7);
    fillEllipse(dc, RGB(255, 255, 255), x - 3, y - 2, 1.2, 1.2);
    fillEllipse(dc, RGB(255, 255, 255), x + 2, y + 2, 1.2, 1.2);
  } else {
    rect(dc, RGB(80, 160, 224), int(x - 6), int(y - 7), int(x + 6), int(y + 7));
    rect(dc, RGB(80, 120, 208), int(x - 6), int(y - 9), int(x + 6), int(y - 5));
  }
}

// The heart shrinks and changes colour as its life counts down: at life 42 its scale s is 5, at 14
// it is 3. Two circles make the lobes and a triangle the point.
void drawHeart(HDC dc, const Particle& p) {
  COLORREF c = p.life >= 24 ? RGB(255, 124, 168) : p.life >= 12 ? RGB(224, 156, 200) : RGB(232, 176, 208);
  double s = p.life / 14.0 + 2;
  fillEllipse(dc, c, p.x - 0.5 * s, p.y - 0.32 * s, 0.52 * s, 0.52 * s);
  fillEllipse(dc, c, p.x + 0.5 * s, p.y - 0.32 * s, 0.52 * s, 0.52 * s);
  triangle(dc, c, p.x - s, p.y - 0.12 * s, p.x + s, p.y - 0.12 * s, p.x, p.y + s);
}

double secsSince(SteadyTime from, SteadyTime now) { return duration<double>(now - from).count(); }

// Where the pet stands this frame and how it looks.
struct petPose {
  double cx, cy, rx, ry, foodY;
  bool hungry, mouthOpen, food;
  COLORREF outline;
};

petPose posePet(PetAnim& an, SteadyTime now, bool hungry) {
  double s = std::sin(an.animPhase);
  double hopY = 0;
  if (now > an.happyFrom && now < an.happyEnd)
    hopY = -12 * std::fabs(std::sin(1.5 * kPi * secsSince(an.happyFrom, now)));
  double q = 1, f = 0;
  bool mouthOpen = false, food = false;
  // A zero eatStart means no meal is running. On the frame that ends one, eatFrame's defaults
  // already give the resting pose.
  if (an.eatStart != SteadyTime{}) {
    EatFrame e = eatFrame(secsSince(an.eatStart, now));
    if (e.done) an.eatStart = {};
    q = e.squash;
    f = e.offset;
    mouthOpen = e.mouthOpen;
    food = e.food;
  }
  // The canvas is 160 wide, so 80 is its middle; drawShift moves the whole body sideways when the
  // docked window has slid out. Breathing adds up to 2.5 pixels either way.
  double cx = 80 + an.drawShift, cy = 96 + 2.5 * s + hopY;
  double rx = 52 * (1 + 0.02 * s), ry = 46 * q;
  COLORREF outline = hungry ? RGB(80, 90, 96) : RGB(84, 58, 160);
  return {cx, cy, rx, ry, f, hungry, mouthOpen, food, outline};
}

// The shadow, the body filled with its gradient, its outline and shine.
void drawBody(HDC dc, const petPose& o) {
  double cx = o.cx, cy = o.cy, rx = o.rx, ry = o.ry;
  // The shadow keeps its height at 158 while the body hops, so it stays on the ground.
  fillEllipse(dc, RGB(44, 44, 58), cx, 158, 0.82 * rx, 7);

  // The gradient is painted as a rectangle, and the elliptic region cuts it to the body. The clip
  // must be lifted afterwards, or the outline, the face and later frames on this same DC would be
  // cut too. SelectClipRgn works on a copy, so the region can be deleted.
  HRGN clip = CreateEllipticRgn(int(cx - rx), int(cy - ry), int(cx + rx), int(cy + ry));
  SelectClipRgn(dc, clip);
  fillVGradient(dc, int(cx - rx), int(cy - ry), int(2 * rx), int(2 * ry),
                o.hungry ? RGB(138, 134, 163) : RGB(157, 127, 255), o.hungry ? RGB(94, 90, 114) : RGB(91, 62, 224));
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);

  strokes.stroke(dc, StrokeCache::kEllipse, o.outline, 2, {{int(cx - rx), int(cy - ry)}, {int(cx + rx), int(cy + ry)}});
  fillEllipse(dc, RGB(157, 127, 255), cx - 0.42 * rx, cy - 0.52 * ry, 0.34 * rx, 0.2 * ry);
}

// The two curls on top of the head.
void drawSprout(HDC dc, const petPose& o) {
  // The root lies 4 pixels below the crown and follows ry, so the curls stay attached when eating
  // squashes the body: at rest 96 - 46 + 4 = 54.
  double cx = o.cx, top = o.cy - o.ry + 4;
  strokes.stroke(dc, StrokeCache::kBeziers, o.outline, 3,
                 {{int(cx - 4), int(top)},
                  {int(cx - 12), int(top - 16)},
                  {int(cx + 2), int(top - 20)},
                  {int(cx - 1), int(top - 8)},  // first curve
                  {int(cx + 4), int(top)},
                  {int(cx + 2), int(top - 14)},
                  {int(cx + 16), int(top - 16)},
                  {int(cx + 9), int(top - 5)}});
}

void drawEyes(HDC dc, const petPose& o, bool blinking) {
  COLORREF dark = RGB(16, 16, 32), white = RGB(255, 255, 255);
  for (double ex : {o.cx - 22, o.cx + 22}) {
    double ey = o.cy - 12;
    if (blinking) {
      withHollowBrush(dc, dark, 3, [&] {
        MoveToEx(dc, int(ex - 8), int(ey), nullptr);
        LineTo(dc, int(ex + 8), int(ey));
      });
      continue;
    }
    withPenBrush(dc, RGB(84, 58, 160), 1, white, [&] { ellipseC(dc, ex, ey, 9, 12); });
    // Pupil and highlights go on after the white, in this order, since each covers what lies
    // below. Both eyes use the same offsets, so they look the same way.
    fillEllipse(dc, dark, ex + 1, ey + 3, 4.2, 5.2);
    fillEllipse(dc, white, ex - 1.4, ey - 1, 2.3, 2.5);
    fillEllipse(dc, white, ex + 3, ey + 5.5, 1.1, 1.1);
  }
}

// Cheeks and the mouth, open while eating.
void drawMouth(HDC dc, const petPose& o) {
  double cx = o.cx, cy = o.cy;
  COLORREF dark = RGB(16, 16, 32);
  fillEllipse(dc, RGB(255, 158, 181), cx - 34, cy + 10, 7, 4);
  fillEllipse(dc, RGB(255, 158, 181), cx + 34, cy + 10, 7, 4);

  if (o.mouthOpen) {
    fillEllipse(dc, dark, cx, cy + 18, 6, 5);
  } else {
    // The first two points bound an ellipse, the last two mark its left and right at mid height;
    // going counterclockwise, GDI's default, between them leaves the lower half, a smile.
    strokes.stroke(dc, StrokeCache::kArc, dark, 2,
                   {{int(cx - 7), int(cy + 10)},
                    {int(cx + 7), int(cy + 22)},
                    {int(cx - 6), int(cy + 16)},
                    {int(cx + 6), int(cy + 16)}});
  }
}

// The hunger mark, the food being eaten and the hearts.
void drawExtras(HDC dc, const petPose& o, const App& a, const PetAnim& an) {
  // Without this, text would get a box of the background colour behind it. The mode stays set on
  // the DC, and drawStateText, called next, relies on it.
  SetBkMode(dc, TRANSPARENT);
  if (o.hungry) {
    HGDIOBJ of = SelectObject(dc, a.fontBig);
    SetTextColor(dc, RGB(255, 216, 61));
    textOut(dc, int(o.cx - 5), 2, "!");
    SelectObject(dc, of);
  }
  // The food moves with the body, while the hearts below carry canvas positions of their own and
  // do not follow a hop.
  if (o.food) drawFood(dc, an.eatFood, o.cx, o.cy + o.foodY);
  for (const Particle& p : an.particles) drawHeart(dc, p);
}

// The box follows the body sideways but not in height, so the word holds still during a hop.
// DT_VCENTER takes effect only together with DT_SINGLELINE.
void drawStateText(HDC dc, const petPose& o, const App& a, const std::string& stateText) {
  HGDIOBJ of = SelectObject(dc, a.fontSm);
  SetTextColor(dc, RGB(255, 255, 255));
  std::wstring w = Widen(stateText);
  RECT box{int(o.cx - 60), 158, int(o.cx + 60), 180};
  DrawTextW(dc, w.c_str(), int(w.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, of);
}

}  // namespace

// Must run before the first drawPet: frameReady calls it once, as soon as the bitmap is selected
// into the canvas DC.
void bindPetCanvas(HDC dc, uint32_t* bits, int w, int h) { strokes.bind(dc, bits, w, h); }

// Takes one snapshot, so fullness and mood word belong to the same moment, then paints from back
// to front; changing the order would let the body cover the face.
void drawPet(HDC dc, SteadyTime now) {
  App& a = app();
  PetAnim& an = a.anim;
  json::Value snap = a.pet->snapshot();
  double fullness = snap["hunger"].get<double>();
  std::string stateText = snap["state_text"].get<std::string>();
  petPose o = posePet(an, now, fullness < 30);
  drawBody(dc, o);
  drawSprout(dc, o);
  // The end moment still counts as blinking, matching tickPet, which clears blinkEnd only once now
  // is past it.
  drawEyes(dc, o, an.blinkEnd != SteadyTime{} && now <= an.blinkEnd);
  drawMouth(dc, o);
  drawExtras(dc, o, a, an);
  drawStateText(dc, o, a, stateText);
}

}  // namespace hx::todo
