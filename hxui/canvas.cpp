/*
 * Sets up window paint passes with off-screen buffers and wraps the GDI calls that painters draw
 * with. Window sizes are divided by the window's enlargement factor, so painters work in logical
 * units, and a scrolling host gets at least its content's size. A pass runs from BeginPaintB
 * through a buffer made by NewMemDC for the pass's DC, then BlitTo, to EndPaintB; ClientPaint ties
 * that order to a scope. The drawing functions select their pens, brushes and fonts for the call
 * and put the previous ones back.
 */
#include "hxui/canvas.h"

#include <algorithm>
#include <utility>

#include "hxui/dpi.h"
#include "hxui/painted.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"
#include "hxui/view.h"

namespace hxui {
namespace {

// The cast drops the fraction towards zero: 101 at factor 1.5 gives 67.
LONG divTrunc(LONG v, double f) { return LONG(v / f); }

rectT divRect(const RECT& r, double f) {
  if (f <= 1) return rectT{r.left, r.top, r.right, r.bottom};
  return rectT{divTrunc(r.left, f), divTrunc(r.top, f), divTrunc(r.right, f), divTrunc(r.bottom, f)};
}

// Factor of a new buffer: that of the target's window, so a buffer is
// enlarged exactly when its window is (a window that was never enlarged
// paints at its own size); the process-wide factor for a DC without a window.
double bufferFactor(HDC target) {
  HWND w = WindowFromDC(target);
  return w ? forcedScaleOf(w) : ForcedScale();
}

// Holds the radius between 1 and half the shorter side, so neighbouring corner arcs cannot
// overlap: radius 10 on a 30 x 12 shape becomes 6.
int cornerRadius(int radius, int w, int h) {
  int r = std::min(radius, std::min(w, h) / 2);
  return r < 1 ? 1 : r;
}

}  // namespace

PaintPass BeginPaintB(HWND hwnd) {
  PaintPass p;
  p.dc = BeginPaint(hwnd, &p.ps);
  bool audit = CurrentProfile().textAudit;
  if (audit) SetTextOwner(hwnd);
  double f = forcedScaleOf(hwnd);
  HostView v;
  bool view = hostViewOf(hwnd, &v) && v.scrolls;
  if ((f > 1 && isForcedHost(hwnd)) || view) enforceForcedChildren(hwnd);
  p.rc = divRect(p.ps.rcPaint, f);
  if (view) {
    // The painter draws its whole content; the window shows it from the
    // scroll offset on.
    double k = f > 1 ? f : 1;
    // The origin is in device pixels while sx and sy are logical, hence the factor: sy 40 at
    // factor 1.5 moves the drawing up by 60 pixels, and the paint rectangle moves down by 40
    // logical units to match.
    SetViewportOrgEx(p.dc, -RoundHalfAway(v.sx * k), -RoundHalfAway(v.sy * k), nullptr);
    p.rc = rectT{p.rc.L + v.sx, p.rc.T + v.sy, p.rc.R + v.sx, p.rc.B + v.sy};
  }
  // Comes after the shift, so the audit gets the rectangle in content coordinates.
  if (audit) notePaintScope(hwnd, p.rc);
  notePaintBegin(hwnd);
  return p;
}

void EndPaintB(HWND hwnd, PaintPass& pass) {
  notePaintEnd(hwnd);
  EndPaint(hwnd, &pass.ps);
}

// The division comes before the comparison with the content size, which is logical: a 450 x 600
// client at factor 1.5 is 300 x 400, and with scrolling content of 300 x 900 the result is 300 x
// 900.
rectT clientRect(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  rectT c = divRect(r, forcedScaleOf(hwnd));
  // A host whose content is larger than its window lays out and paints at the
  // content's size; the window shows a part of it.
  HostView v;
  if (hostViewOf(hwnd, &v) && v.scrolls)
    return rectT{0, 0, std::max<LONG>(c.R, v.contentW), std::max<LONG>(c.B, v.contentH)};
  return c;
}

SIZE ClientSize(HWND hwnd) {
  rectT r = clientRect(hwnd);
  return SIZE{r.W(), r.H()};
}

// Releases the buffer held so far, then takes over the handles. The source keeps its sizes but has
// a null DC, which makes its own Free do nothing.
MemDC& MemDC::operator=(MemDC&& o) noexcept {
  if (this != &o) {
    Free();
    DC = std::exchange(o.DC, nullptr);
    bmp = std::exchange(o.bmp, nullptr);
    oldBmp = std::exchange(o.oldBmp, nullptr);
    W = o.W, H = o.H, PW = o.PW, PH = o.PH;
  }
  return *this;
}

MemDC NewMemDC(HDC target, int w, int h) {
  MemDC m;
  if (w <= 0 || h <= 0) w = h = 1;
  double f = bufferFactor(target);
  m.W = w;
  m.H = h;
  m.DC = CreateCompatibleDC(target);
  if (f > 1) {
    m.PW = RoundHalfAway(w * f);
    m.PH = RoundHalfAway(h * f);
    // Made from the target, because a fresh memory DC holds a monochrome bitmap and would pass
    // that format on.
    m.bmp = CreateCompatibleBitmap(target, m.PW, m.PH);
    m.oldBmp = static_cast<HBITMAP>(SelectObject(m.DC, m.bmp));
    // The default mapping mode ignores extents, so the mode is changed first. At factor 1.5 a 200
    // x 30 canvas then draws onto 300 x 45 pixels.
    SetMapMode(m.DC, MM_ANISOTROPIC);
    SetWindowExtEx(m.DC, w, h, nullptr);
    SetViewportExtEx(m.DC, m.PW, m.PH, nullptr);
  } else {
    m.PW = w;
    m.PH = h;
    m.bmp = CreateCompatibleBitmap(target, w, h);
    m.oldBmp = static_cast<HBITMAP>(SelectObject(m.DC, m.bmp));
  }
  if (CurrentProfile().canvasClip) registerCanvasClip(m.DC, w, h);
  return m;
}

// W and H are logical in the source DC, which maps them to PW x PH pixels, so the stretch copies
// the enlarged bitmap without resampling it.
void MemDC::BlitTo(HDC dst, int x, int y) const {
  if (!DC) return;
  if (PW == W && PH == H) BitBlt(dst, x, y, W, H, DC, 0, 0, SRCCOPY);
  else StretchBlt(dst, x, y, PW, PH, DC, 0, 0, W, H, SRCCOPY);
}

void MemDC::Free() {
  if (!DC) return;
  if (CurrentProfile().canvasClip) unregisterCanvasClip(DC);
  // A bitmap cannot be deleted while a DC holds it, so the original one goes back in first.
  SelectObject(DC, oldBmp);
  DeleteObject(bmp);
  DeleteDC(DC);
  DC = nullptr;
  bmp = oldBmp = nullptr;
}

ClientPaint::ClientPaint(HWND hwnd, COLORREF ground) : hwnd_(hwnd), pass_(BeginPaintB(hwnd)) {
  rectT rc = clientRect(hwnd);
  w_ = rc.W();
  h_ = rc.H();
  mem_ = NewMemDC(pass_.dc, w_, h_);
  if (ground != CLR_INVALID) FillSolid(mem_.DC, ground, Rect(0, 0, w_, h_));
}

ClientPaint::~ClientPaint() {
  // The copy must come before EndPaintB, after which the window's DC may no longer be used.
  mem_.BlitTo(pass_.dc, 0, 0);
  mem_.Free();
  EndPaintB(hwnd_, pass_);
}

void FillSolid(HDC dc, COLORREF color, const rectT& r) {
  RECT rc = r.win();
  FillRect(dc, &rc, SolidBrush(color));
}

void FillRounded(HDC dc, COLORREF color, int x, int y, int w, int h, int radius) {
  int r = cornerRadius(radius, w, h);
  HGDIOBJ ob = SelectObject(dc, SolidBrush(color));
  HGDIOBJ op = SelectObject(dc, Pen(color, 1));
  // RoundRect takes the full width and height of the corner ellipse, hence twice the radius. The
  // pen has the fill's colour, so the edge belongs to the shape.
  RoundRect(dc, x, y, x + w, y + h, 2 * r, 2 * r);
  SelectObject(dc, op);
  SelectObject(dc, ob);
}

void StrokeRounded(HDC dc, COLORREF color, int width, int x, int y, int w, int h, int radius) {
  int r = cornerRadius(radius, w, h);
  HGDIOBJ ob = SelectObject(dc, nullBrush());
  HGDIOBJ op = SelectObject(dc, Pen(color, width));
  RoundRect(dc, x, y, x + w, y + h, 2 * r, 2 * r);
  SelectObject(dc, op);
  SelectObject(dc, ob);
}

void FillCircle(HDC dc, COLORREF color, int cx, int cy, int d) {
  if (d <= 0) return;
  // Halves are cut to whole pixels: d 5 at cx 10 starts at 8 and covers columns 8 to 12.
  FillRounded(dc, color, cx - d / 2, cy - d / 2, d, d, d / 2);
}

void Line(HDC dc, COLORREF color, int width, int x1, int y1, int x2, int y2) {
  HGDIOBJ op = SelectObject(dc, Pen(color, std::max(width, 1)));
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, op);
}

bool GradientV(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF bottom) {
  if (w <= 0 || h <= 0) return false;
  auto vertex = [](int vx, int vy, COLORREF c) {
    TRIVERTEX v{};
    v.x = vx;
    v.y = vy;
    // Widens 8 bits to the 16 that TRIVERTEX uses: 255 * 257 is 65535, so full intensity stays
    // full.
    v.Red = COLOR16(GetRValue(c) * 257);
    v.Green = COLOR16(GetGValue(c) * 257);
    v.Blue = COLOR16(GetBValue(c) * 257);
    v.Alpha = 0;
    return v;
  };
  TRIVERTEX vs[2] = {vertex(x, y, top), vertex(x + w, y + h, bottom)};
  GRADIENT_RECT gr{0, 1};
  if (GradientFill(dc, vs, 2, &gr, 1, GRADIENT_FILL_RECT_V)) return true;
  // If GradientFill fails, the gradient is drawn row by row. With h 5, row 2 is mixed at 2 / 4 =
  // 0.5; a single row takes the top colour, which avoids dividing by zero.
  for (int i = 0; i < h; i++) {
    COLORREF c = h == 1 ? top : Mix(top, bottom, double(i) / (h - 1));
    HBRUSH b = CreateSolidBrush(c);
    HGDIOBJ ob = SelectObject(dc, b);
    PatBlt(dc, x, y + i, w, 1, PATCOPY);
    SelectObject(dc, ob);
    DeleteObject(b);
  }
  return true;
}

// The previous font is put back, but the text colour and the transparent background mode stay set
// in the DC.
int Text(HDC dc, std::string_view text, const rectT& r, UINT format, COLORREF color, HFONT font) {
  HGDIOBJ of = SelectObject(dc, font);
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  std::wstring w = drawableText(text);
  RECT rc = r.win();
  int ht = DrawTextW(dc, w.c_str(), -1, &rc, format);
  if (CurrentProfile().textAudit) auditTextDraw(dc, w, r, format, font);
  notePaintedText(w, color);
  SelectObject(dc, of);
  return ht;
}

SIZE TextSize(HDC dc, std::string_view text, HFONT font) { return measureOn(dc, font, text); }

// Lets DrawTextW compute the height without drawing, on a temporary DC that has no enlargement, so
// width and result are logical. Returns 0 when no DC can be made; confirmLayout then falls back to
// one line's height.
int TextHeight(std::string_view text, int width, HFONT font, UINT format) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ of = SelectObject(dc, font);
  std::wstring w = drawableText(text);
  RECT rc{0, 0, width, 0};
  DrawTextW(dc, w.c_str(), -1, &rc, format | DT_CALCRECT);
  SelectObject(dc, of);
  DeleteDC(dc);
  return rc.bottom - rc.top;
}

}  // namespace hxui
