// Paint-scope note: a window whose size changed and that is then repainted
// only in part keeps stale pixels; the audit log gets one line about it.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "hxui/layout_audit.h"
#include "hxui/textaudit.h"
#include "frame/text.h"

namespace hxui {
namespace {

struct {
  std::mutex mu;
  std::unordered_map<HWND, SIZE> size;
} paintScopeTracker;

struct {
  std::mutex mu;
  std::unordered_map<HWND, SIZE> size;
} paintedSizes;

}  // namespace

void notePaintedSize(HWND hwnd, SIZE device) {
  std::lock_guard lk(paintedSizes.mu);
  paintedSizes.size[hwnd] = device;
}

std::vector<Issue> paintSizeIssues(HWND host, std::string& lines) {
  std::vector<Issue> out;
  std::vector<std::pair<HWND, SIZE>> noted;
  {
    std::lock_guard lk(paintedSizes.mu);
    for (auto& [h, s] : paintedSizes.size) noted.emplace_back(h, s);
  }
  for (auto& [h, painted] : noted) {
    if (!IsWindow(h) || !IsChild(host, h) || !IsWindowVisible(h)) continue;
    RECT c{};
    GetClientRect(h, &c);
    if (std::abs(painted.cx - c.right) <= 2 && std::abs(painted.cy - c.bottom) <= 2) continue;
    std::string label = auditClassName(h);
    std::string detail =
        hx::Format("painted=%dx%d window=%dx%d", int(painted.cx), int(painted.cy), int(c.right), int(c.bottom));
    out.push_back({"paint-size", label, detail});
    lines += hx::Format("  %-13s window=%s %s (绘制尺寸与窗口不符)\n", "paint-size", label, detail);
  }
  return out;
}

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
