#pragma once
// Wide strokes of the pet's frame, drawn once and then stamped. Under the
// emulated GDI a pen wider than one pixel turns every call into a polygon
// region, which costs most of a frame; the same stroke moved by whole pixels
// covers the same pixels moved, so each shape is rasterised once into a mask
// (keyed by its coordinates relative to its corner) and later frames copy
// the pen colour onto those pixels of the canvas. The result is the frame
// GDI draws, pixel for pixel.
#include <windows.h>

#include <cstdint>
#include <map>
#include <vector>

namespace hx::todo {

class StrokeCache {
 public:
  enum Kind { kEllipse, kBeziers, kArc, kFilledEllipse };
  // The canvas strokes are stamped on: dc has a top-down 32-bit DIB section
  // of w x h pixels at bits selected (GDI does not tell which way up it is).
  void bind(HDC dc, uint32_t* bits, int w, int h);
  // Strokes the shape with a solid pen of the colour and width and no fill:
  // stamped on the bound canvas while it has no clip, transform or mix
  // mode; any other DC is drawn on by GDI as it is. Points as GDI takes them:
  // kEllipse the box (left, top), (right, bottom); kBeziers groups of four
  // points, one curve each; kArc the box and the two radial points;
  // kFilledEllipse the box, filled with the pen's colour too.
  void stroke(HDC dc, Kind kind, COLORREF color, int width, const std::vector<POINT>& pts);

  size_t size() const { return masks_.size(); }

 private:
  struct Mask {
    int x0 = 0, y0 = 0;         // the mask's corner relative to the shape's
    std::vector<POINT> pixels;  // relative to the mask's corner
  };
  const Mask& mask(Kind kind, int width, const std::vector<POINT>& rel);

  std::map<std::vector<int>, Mask> masks_;
  HDC dc_ = nullptr;
  uint32_t* bits_ = nullptr;
  int w_ = 0, h_ = 0;
};

// GDI's own drawing of the stroke (what the masks are made from).
void strokeGDI(HDC dc, StrokeCache::Kind kind, COLORREF color, int width, const std::vector<POINT>& pts);

}  // namespace hx::todo
