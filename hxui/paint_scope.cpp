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

// Each window's client size at its last paint pass and the device size its
// canvas was last painted at. Process-wide, as the audits that read them are:
// any window's, asked from any thread.
struct PaintSizes {
  std::mutex mu;  // guards both maps
  std::unordered_map<HWND, SIZE> scoped, painted;
};
PaintSizes& paintSizes() {
  static PaintSizes p;
  return p;
}

}  // namespace

void notePaintedSize(HWND hwnd, SIZE device) {
  PaintSizes& ps = paintSizes();
  std::lock_guard lk(ps.mu);
  ps.painted[hwnd] = device;
}

std::vector<Issue> paintSizeIssues(HWND host, std::string& lines) {
  std::vector<Issue> out;
  std::vector<std::pair<HWND, SIZE>> noted;
  {
    PaintSizes& ps = paintSizes();
    std::lock_guard lk(ps.mu);
    for (auto& [h, s] : ps.painted) noted.emplace_back(h, s);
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
    PaintSizes& ps = paintSizes();
    std::lock_guard lk(ps.mu);
    auto it = ps.scoped.find(hwnd);
    had = it != ps.scoped.end();
    if (had) prev = it->second;
    ps.scoped[hwnd] = SIZE{cw, ch};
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
