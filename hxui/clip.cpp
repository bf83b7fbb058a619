// Canvas-clip registry: the logical rectangle of every live off-screen canvas,
// so the text audit can tell text cut off by the edge of its canvas.
#include <mutex>
#include <unordered_map>

#include "hxui/canvas.h"

namespace hxui {
namespace {

std::mutex clipMu;
std::unordered_map<HDC, rectT>& clipByDC() {
  static std::unordered_map<HDC, rectT> m;
  return m;
}

}  // namespace

void registerCanvasClip(HDC dc, int w, int h) {
  if (!dc) return;
  std::lock_guard lk(clipMu);
  clipByDC()[dc] = rectT{0, 0, w, h};
}

void unregisterCanvasClip(HDC dc) {
  if (!dc) return;
  std::lock_guard lk(clipMu);
  clipByDC().erase(dc);
}

bool clipOf(HDC dc, rectT* out) {
  std::lock_guard lk(clipMu);
  auto it = clipByDC().find(dc);
  if (it == clipByDC().end()) return false;
  if (out) *out = it->second;
  return true;
}

}  // namespace hxui
