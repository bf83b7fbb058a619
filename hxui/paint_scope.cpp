// Paint-scope note: a window whose size changed and that is then repainted
// only in part keeps stale pixels; the audit log gets one line about it.
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "hxui/layout_audit.h"
#include "hxui/textaudit.h"

namespace hxui {
namespace {

struct {
  std::mutex mu;
  std::unordered_map<HWND, SIZE> size;
} paintScopeTracker;

}  // namespace

void notePaintScope(HWND hwnd, const rectT& paint) {
  if (!AuditEnabled()) return;
  rectT c = clientRect(hwnd);
  int cw = c.W(), ch = c.H();
  if (cw < 1 || ch < 1) return;
  SIZE prev{0, 0};
  bool had;
  {
    std::lock_guard lk(paintScopeTracker.mu);
    auto it = paintScopeTracker.size.find(hwnd);
    had = it != paintScopeTracker.size.end();
    if (had) prev = it->second;
    paintScopeTracker.size[hwnd] = SIZE{cw, ch};
  }
  if (!had || (prev.cx == cw && prev.cy == ch)) return;
  if (paint.W() >= cw && paint.H() >= ch) return;
  char line[512];
  std::snprintf(line, sizeof line,
                "  paint-partial host=%s size=%dx%d paint=%dx%d (尺寸变化后未整块重绘，会残留旧像素)\n",
                auditClassName(hwnd).c_str(), cw, ch, paint.W(), paint.H());
  writeLog(line);
}

}  // namespace hxui
