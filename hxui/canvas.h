#pragma once
// Double-buffered painting and the drawing primitives every painter uses.
// Painters work in logical units: under forced enlargement the client
// rectangle and the paint rectangle are divided by the window's factor and a
// MemDC maps logical units onto its larger bitmap.
#include <windows.h>

#include <string_view>

namespace hxui {

// A RECT by another name: L, T, R, B, right and bottom exclusive.
struct rectT {
  LONG L = 0, T = 0, R = 0, B = 0;
  int W() const { return R - L; }
  int H() const { return B - T; }
  RECT win() const { return RECT{L, T, R, B}; }
  bool operator==(const rectT&) const = default;
};
static_assert(sizeof(rectT) == sizeof(RECT));

inline constexpr UINT DTLeft = 0;
inline constexpr UINT DTCenter = 1;
inline constexpr UINT DTRight = 2;
inline constexpr UINT DTVCenter = 4;
inline constexpr UINT DTBottom = 8;
inline constexpr UINT DTWordBreak = 16;
inline constexpr UINT DTSingle = 32;
inline constexpr UINT DTNoPrefix = 2048;
inline constexpr UINT DTEllipsis = 32768;
inline constexpr UINT DTMultiLine = 8208;

using paintStruct = PAINTSTRUCT;

struct PaintPass {
  HDC dc = nullptr;
  rectT rc;  // paint rectangle in logical units
  paintStruct ps{};
};

// Begins a paint pass; see EndPaintB.
PaintPass BeginPaintB(HWND hwnd);
void EndPaintB(HWND hwnd, PaintPass& pass);
rectT clientRect(HWND hwnd);  // logical units
SIZE ClientSize(HWND hwnd);
inline rectT Rect(int x, int y, int w, int h) { return rectT{x, y, x + w, y + h}; }

// The off-screen buffer of one paint pass. Move-only; Free (or destruction)
// releases it, and a second Free does nothing.
struct MemDC {
  HDC DC = nullptr;
  HBITMAP bmp = nullptr;
  HBITMAP oldBmp = nullptr;
  int W = 1, H = 1;    // logical size
  int PW = 1, PH = 1;  // bitmap size in device pixels

  MemDC() = default;
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
  MemDC(MemDC&& o) noexcept { *this = std::move(o); }
  MemDC& operator=(MemDC&& o) noexcept;
  ~MemDC() { Free(); }

  void BlitTo(HDC dst, int x, int y) const;
  void Free();
};

MemDC NewMemDC(HDC target, int w, int h);

// A window's whole paint pass through one canvas of its logical client size:
// made with the pass begun (and filled with `ground` unless that is
// CLR_INVALID), and at the end of the painter's scope the canvas is copied
// to the window and the pass ends (also on an early return).
class ClientPaint {
 public:
  explicit ClientPaint(HWND hwnd, COLORREF ground = CLR_INVALID);
  ~ClientPaint();
  ClientPaint(const ClientPaint&) = delete;
  ClientPaint& operator=(const ClientPaint&) = delete;

  HDC dc() const { return mem_.DC; }
  int w() const { return w_; }
  int h() const { return h_; }

 private:
  HWND hwnd_;
  PaintPass pass_;
  int w_ = 0, h_ = 0;
  MemDC mem_;
};

// Drawing; colours 0x00BBGGRR, sizes in logical pixels.
void FillSolid(HDC dc, COLORREF color, const rectT& r);
void FillRounded(HDC dc, COLORREF color, int x, int y, int w, int h, int radius);
void StrokeRounded(HDC dc, COLORREF color, int width, int x, int y, int w, int h, int radius);
void FillCircle(HDC dc, COLORREF color, int cx, int cy, int d);
void Line(HDC dc, COLORREF color, int width, int x1, int y1, int x2, int y2);
bool GradientV(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF bottom);
// Draws UTF-8 text into r; returns the height DrawText reports.
int Text(HDC dc, std::string_view text, const rectT& r, UINT format, COLORREF color, HFONT font);

// Measuring.
SIZE TextSize(HDC dc, std::string_view text, HFONT font);
int TextHeight(std::string_view text, int width, HFONT font, UINT format);

// Canvas-clip registry (programs whose profile keeps it).
void registerCanvasClip(HDC dc, int w, int h);
void unregisterCanvasClip(HDC dc);
bool clipOf(HDC dc, rectT* out);

}  // namespace hxui
