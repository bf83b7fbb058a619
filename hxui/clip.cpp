// Canvas-clip registry: the logical rectangle of every live off-screen canvas,
// so the text audit can tell text cut off by the edge of its canvas.
#include <mutex>
#include <unordered_map>

#include "hxui/canvas.h"

namespace hxui {
namespace {

// Process-wide, as the device contexts it is keyed by are: the canvases of
// the windows of every thread are registered here, under one lock.
struct Clips {
  std::mutex mu;
  std::unordered_map<HDC, rectT> byDC;
};
Clips& clips() {
  static Clips c;
  return c;
}

}  // namespace

void registerCanvasClip(HDC dc, int w, int h) {
  if (!dc) return;
  Clips& c = clips();
  std::lock_guard lk(c.mu);
  c.byDC[dc] = rectT{0, 0, w, h};
}

void unregisterCanvasClip(HDC dc) {
  if (!dc) return;
  Clips& c = clips();
  std::lock_guard lk(c.mu);
  c.byDC.erase(dc);
}

bool clipOf(HDC dc, rectT* out) {
  Clips& c = clips();
  std::lock_guard lk(c.mu);
  auto it = c.byDC.find(dc);
  if (it == c.byDC.end()) return false;
  if (out) *out = it->second;
  return true;
}

}  // namespace hxui
