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

std::mutex animMu;
std::unordered_map<UINT_PTR, Anim>& anims() {
  static std::unordered_map<UINT_PTR, Anim> m;
  return m;
}

}  // namespace

bool HandleTimer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_TIMER) return false;
  Anim a;
  {
    std::lock_guard lk(animMu);
    auto it = anims().find(UINT_PTR(wParam));
    if (it == anims().end()) return false;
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
    std::lock_guard lk(animMu);
    anims().erase(UINT_PTR(wParam));
  }
  if (a.apply) a.apply(a.to);
  return true;
}

}  // namespace hxui
