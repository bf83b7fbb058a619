#include "hxui/scale_forced.h"

#include <mutex>
#include <unordered_set>

#include "hxui/dpi.h"
#include "hxui/profile.h"

namespace hxui {
namespace {

std::mutex forcedSetMu;
std::unordered_set<HWND>& forcedSet() {
  static std::unordered_set<HWND> s;
  return s;
}

bool inForcedSet(HWND h) {
  std::lock_guard lk(forcedSetMu);
  return forcedSet().count(h) != 0;
}

}  // namespace

int forcedPx(int n) {
  double f = ForcedScale();
  return f <= 1 ? n : RoundHalfAway(n * f);
}

void markForcedScaled(HWND hwnd) {
  if (!hwnd) return;
  std::lock_guard lk(forcedSetMu);
  forcedSet().insert(hwnd);
}

bool isForcedHost(HWND hwnd) { return ForcedScale() > 1 && inForcedSet(hwnd); }

double forcedScaleOf(HWND hwnd) {
  double f = ForcedScale();
  if (f <= 1 || !hwnd) return 0;
  if (inForcedSet(hwnd)) return f;
  if (CurrentProfile().forced == ForcedForm::ProcessWide) {
    // Children's parents and top-level windows' owners both count here.
    HWND h = hwnd;
    for (int i = 0; i < 7; i++) {
      h = GetParent(h);
      if (!h) return 0;
      if (inForcedSet(h)) return f;
    }
    return 0;
  }
  if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) return 0;
  HWND h = hwnd;
  for (int i = 0; i < 7; i++) {
    h = GetAncestor(h, GA_PARENT);
    if (!h) return 0;
    if (inForcedSet(h)) return f;
  }
  return 0;
}

void enforceForcedChildren(HWND) {
  // No window is enlarged yet, so there is nothing to keep in line.
}

}  // namespace hxui
