// Timer hook of toolkit animations: a timer id maps to an eased value change.
// No control animates today, so the table stays empty and every WM_TIMER
// passes through to the window's own handling.
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "hxui/dpi.h"

namespace hxui {
namespace {

struct Anim {
  std::chrono::steady_clock::time_point start;
  double from = 0, to = 0;
  int durationMs = 0;
  std::function<void(double)> apply;
};

// Process-wide, as the timer ids it is keyed by: the toolkit's animation
// timer ids are given out for the whole program, whichever window runs one.
struct Anims {
  std::mutex mu;  // guards byTimer; an animation's function runs outside it
  std::unordered_map<UINT_PTR, Anim> byTimer;
};
Anims& anims() {
  static Anims a;
  return a;
}

}  // namespace

bool HandleTimer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_TIMER) return false;
  Anim a;
  {
    Anims& all = anims();
    std::lock_guard lk(all.mu);
    auto it = all.byTimer.find(UINT_PTR(wParam));
    if (it == all.byTimer.end()) return false;
    a = it->second;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a.start);
  double t = a.durationMs > 0 ? double(elapsed.count()) / a.durationMs : 1.0;
  if (t < 1) {
    double k = 1 - (1 - t) * (1 - t) * (1 - t);
    if (a.apply) a.apply(a.from + (a.to - a.from) * k);
    return true;
  }
  KillTimer(hwnd, wParam);
  {
    Anims& all = anims();
    std::lock_guard lk(all.mu);
    all.byTimer.erase(UINT_PTR(wParam));
  }
  if (a.apply) a.apply(a.to);
  return true;
}

}  // namespace hxui
