/*
 * Draws and refreshes pieces of the client windows. uiTick runs a window's refreshers and then
 * asks for a repaint; refreshLogList, given a list and the key of its last fill, rebuilds the rows
 * only when that key no longer matches the log.
 */
#include "internal/vpnui/widgets.h"

#include <vector>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/theme.h"
#include "internal/vpnui/logring.h"
#include "internal/vpnui/logview.h"

namespace hx::vpnui {

using namespace hxui;

HFONT bodyFont() { return FontAt(-17, 400, L"Microsoft YaHei UI"); }
HFONT valueFont() { return FontAt(-19, 400, L"Consolas"); }
HFONT bigBadgeFont() { return FontAt(-19, 400, L"Microsoft YaHei UI"); }

int lineH(HDC dc, HFONT f) { return TextSize(dc, "国Ag（", f).cy + Scale(2); }

int drawBigBadge(HDC dc, int x, int y, std::string_view label, COLORREF colour) {
  // 12 pixels of padding on each side; the radius 14 is half the height 28, so the ends are half
  // circles.
  int w = TextSize(dc, label, bigBadgeFont()).cx + 24;
  FillRounded(dc, Mix(CARD, colour, 0.22), x, y, w, 28, 14);
  Text(dc, label, Rect(x, y, w, 28), kLine | DT_CENTER | DT_VCENTER, colour, bigBadgeFont());
  return w;
}

namespace {
COLORREF classColour(LogClass c) { return c == LogClass::Error ? RED : c == LogClass::Success ? GREEN : MUTED; }
}  // namespace

void refreshLogList(List* list, std::string* logKey) {
  if (!list) return;
  std::vector<std::string> lines = getLogs();
  if (lines.empty()) {
    if (!logKey->empty()) {
      logKey->clear();
      list->Reset({});
    }
    return;
  }
  // The line count and the newest line stand for the whole ring: three lines ending in x give 3|x.
  std::string key = std::to_string(lines.size()) + "|" + lines.back();
  if (key == *logKey) return;
  *logKey = key;
  std::vector<ListItem> rows;
  rows.reserve(lines.size());
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    ListItem r;
    splitLogLine(*it, &r.Sub, &r.Title);
    LogClass k = classifyLog(r.Title);
    r.Badge = logClassLabel(k);
    r.BadgeColor = classColour(k);
    rows.push_back(std::move(r));
  }
  list->Reset(rows);
}

// The refreshers run before changed is asked, so its answer covers what they just updated.
void uiTick(HWND w, std::initializer_list<std::function<void()>> refreshers, const std::function<bool()>& changed) {
  if (!w) return;
  for (const auto& f : refreshers) f();
  if (!changed || changed()) InvalidateRect(w, nullptr, FALSE);
}

}  // namespace hx::vpnui
