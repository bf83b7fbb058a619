#pragma once
// The pet's arithmetic without a window: the position clamp, the speech
// bubble's layout and placement, and the crop window's photo geometry. The
// windows in pet/win measure text and ask the system for screens; everything
// they compute from those numbers lives here, so tests reach it on tables.
#include <string>
#include <vector>

#include "pet/image.h"

namespace hx::pet {

struct Point {
  int x = 0, y = 0;
};

// trunc(v·P + 0.5), or v when P is not above 0.
int phys(double v, double P);

// Keeps a design position on a screen of sw × sh physical pixels: a pet more
// than half off an edge comes back fully on that side.
Point clampPetPos(int x, int y, int canvas, double f, int sw, int sh);

// ---- places of the suite's pets ----
// Where a pet of w × h physical pixels that wants (want.x, want.y) stands
// beside the other pets' rectangles: the wanted place when no other pet is
// within gap of it; else just left of the pets it would cover, further left
// while that is taken, then the same along the row above (a pet's height and
// the gap higher), and so on; all inside area. The wanted place when area
// has no free spot.
Point freePetSpot(Point want, int w, int h, const std::vector<Rect>& taken, Rect area, int gap);

// ---- speech bubble ----
struct BubbleMetrics {
  // Measured in the bubble's fonts, physical pixels.
  int titleW = 0, titleH = 0;
  int bodyMaxLineW = 0;  // widest body line (0 without a body)
  bool hasBody = false;
  int lineH = 0;            // "Ag" in the body font; 16 when not above 0
  int bodyFullH = 0;        // the body wrapped at the content width
  std::vector<int> labelW;  // each button's label
};

struct BubbleLayout {
  int innerW = 0, cardW = 0, cardH = 0;
  int bodyLines = 0, bodyH = 0;
  bool overflow = false;
  std::vector<Rect> btnRel;
  int btnRows = 0, btnCut = 0;
  Rect closeRel;
};

// The content width comes from the title, the body and the buttons; measure
// is asked for the body's wrapped height at that width.
BubbleLayout bubbleCompute(double P, const BubbleMetrics& m, int (*measureBody)(void* ctx, int width), void* ctx);

struct BubblePlace {
  Rect win;
  int tail = 0;  // 0 bottom, 1 top, 2 left, 3 right
  int tailPos = 0;
  int tipGap = 0;
};
// Card W × H beside a pet whose window is at (px, py) with size canvas;
// work is the desktop work area.
BubblePlace bubblePlace(double P, int W, int H, Rect work, int px, int py, int canvas);
// The card's offset inside the window for the tail side.
Point bubbleCardOffset(double P, int tail);
// The tail's three corners in client coordinates.
std::vector<Point> bubbleTailTri(double P, int tail, int pos, int W, int H);

// ---- crop window ----
struct CropView {
  double scale = 1;
  int dispW = 0, dispH = 0, imgX = 0, imgY = 0;
  Rect sel;
};
inline constexpr int kCropClientW = 820, kCropClientH = 650;
CropView cropView(int w, int h);
Rect squareSel(const CropView& v, int ax, int ay, int mx, int my);
// The selection in photo pixels (corners rounded half away from zero).
Rect cropPhotoRect(const CropView& v, const Rect& sel);

}  // namespace hx::pet
