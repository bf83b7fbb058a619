/*
 * Computes where the alert popup's parts go, what texts it shows and where it opens on the screen.
 * Texts are measured through the callbacks in AlertMeasure, so the arithmetic needs no window or
 * font of its own. The layout picks a width first, cuts the detail to two lines at that width,
 * then stacks the rows downward from the measured heights. Placement is a separate step that takes
 * the finished outer size and a work area.
 */
#include "remind/alert_model.h"

#include <algorithm>
#include <vector>

#include "frame/text.h"

namespace hx::remind {
namespace {

// Byte offsets where each code point starts, and the end.
std::vector<size_t> codePointStarts(const std::string& s) {
  // UTF-8 continuation bytes look like 10xxxxxx, so other bytes start a code point. "a中" has four
  // bytes and gives 0, 1, 4: two starts and the end.
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(s.size());
  return at;
}

}  // namespace

std::string clampTextLines(const std::string& text, int width, AlertFont font, int lines, const AlertMeasure& m,
                           bool* cut) {
  *cut = false;
  if (text.empty() || width < 1) return "";
  const int limit = lines * m.lineH(font);
  if (m.wrapped(font, text, width) <= limit) return text;
  std::vector<size_t> at = codePointStarts(text);
  const int n = int(at.size()) - 1;
  // k counts code points, and cutting at their offsets keeps a multi-byte character whole.
  auto candidate = [&](int k) { return text.substr(0, at[size_t(k)]) + "…"; };
  int low = 0, high = n;
  while (low < high) {
    // Rounding up guarantees progress: with low 3 and high 4, rounding down would give 3 again and
    // low = mid would loop forever.
    int mid = (low + high + 1) / 2;
    if (m.wrapped(font, candidate(mid), width) > limit) high = mid - 1;
    else low = mid;
  }
  *cut = true;
  // At least one character stays in front of the ellipsis, even when that already exceeds the
  // limit.
  return candidate(std::max(low, 1));
}

AlertLayout computeAlertLayout(const std::string& title, const std::string& detail, const std::string& when,
                               const std::array<int, 3>& buttonW, const AlertMeasure& m) {
  AlertLayout l;
  const int wt = m.width(AlertFont::Title, title), wb = m.width(AlertFont::Body, detail),
            ww = m.width(AlertFont::Small, when);
  int sum = buttonW[0] + buttonW[1] + buttonW[2];
  // The 16 is the two gaps of 8 between three buttons; a button of width 0 still keeps its gap.
  int row = sum == 0 ? 300 : sum + 16;
  int need = std::max(wt, ww);
  if (wb > need && wb <= 472) need = wb;
  // 48 is a margin of 24 on both sides; 104 is the text's left edge at 80 plus 24 on the right.
  // Title 200, detail 300 and buttons summing to 240 give max(304, 404) = 404, leaving 300 for
  // text.
  int w = std::max(row + 48, need + 104);
  if (wt > 416) w = 520;
  w = std::clamp(w, 360, 520);
  const int avail = w - 104;

  bool cut = false;
  l.bodyText = clampTextLines(detail, avail, AlertFont::Body, 2, m, &cut);
  l.bodyTrim = cut;
  const int hb = l.bodyText.empty() ? 0 : m.wrapped(AlertFont::Body, l.bodyText, avail);
  const int ht = m.lineH(AlertFont::Title), hw = m.lineH(AlertFont::Small);

  l.w = w;
  l.icon = {24, 24, 64, 64};
  // Centres the title in a band of 40 starting at 24: a line height of 20 gives 34, and one above
  // 40 stays at 24.
  int ty = std::max(24, 24 + (40 - ht) / 2);
  l.title = {80, ty, w - 24, ty + ht};
  l.body = {80, 72, w - 24, 72 + hb};
  l.when = {80, 80 + hb, w - 24, 80 + hb + hw};
  l.btnY = 96 + hb + hw;
  int x = 24;
  for (size_t i = 0; i < 3; ++i) {
    l.btnX[i] = x;
    l.btnW[i] = buttonW[i];
    x += buttonW[i] + 8;
  }
  l.card = {8, 8, w - 8, l.btnY + 50};
  l.h = l.btnY + 58;
  l.titleMeas = wt;
  l.titleAvail = avail;
  // The title is only flagged as too wide here; its text is not cut.
  l.titleTrim = !title.empty() && wt > avail;
  l.bodyMeas = wb;
  return l;
}

AlertFace alertFace(const remind::AlertItem& a) {
  AlertFace f;
  f.actions = a.kind == "reminder";
  if (f.actions) f.laterLabel = hx::Format("稍后%d分钟", a.snoozeMin < 1 ? int64_t(10) : a.snoozeMin);
  f.title = a.kind == "test" ? "测试提醒：" + a.title : a.kind == "pomodoro" ? std::string("番茄钟") : a.title;
  f.detail = a.detail;
  if (a.kind == "reminder" || a.kind == "test") f.when = "触发时间 " + a.when;
  else if (a.kind == "weather") f.when = "判定时间 " + a.when;
  return f;
}

AlertPlace placeAlert(const AlertRect& work, int outerW, int outerH, bool custom, int customX, int customY) {
  const int defX = work.r - outerW - 8, defY = work.b - outerH - 8;
  int x = custom ? customX : defX, y = custom ? customY : defY;
  // Each axis falls back on its own, so a remembered x that no longer fits does not discard a
  // usable y.
  if (x + outerW > work.r - 8) x = defX;
  if (y + outerH > work.b - 8) y = defY;
  // Clamping to the left and top comes last, so a popup larger than the work area keeps its
  // top-left corner visible.
  x = std::max(x, work.l + 8);
  y = std::max(y, work.t + 8);
  return {x, y};
}

AlertRect screenLessTaskbar(int screenW, int screenH, const AlertRect* taskbar) {
  AlertRect r{0, 0, screenW, screenH};
  if (!taskbar) return r;
  const int midH = screenH / 2, midW = screenW / 2;
  // A vertical taskbar spans the middle height, so it fails both of the first tests and reaches
  // the left and right ones. On a 1080 high screen, a taskbar from 1040 to 1080 makes the bottom
  // 1040.
  if (taskbar->t >= midH) r.b = taskbar->t;       // at the bottom
  else if (taskbar->b <= midH) r.t = taskbar->b;  // at the top
  else if (taskbar->l >= midW) r.r = taskbar->l;  // at the right
  else if (taskbar->r <= midW) r.l = taskbar->r;  // at the left
  return r;
}

std::string alertLayoutLog(const AlertLayout& l, const AlertRect& win) {
  return hx::Format(
      "弹窗布局: 客户区=%dx%d 窗口=(%d,%d,%d,%d) 卡片=%dx%d 标题实测=%dpx 可用=%dpx 省略=%v 正文行数截断=%v "
      "按钮=[%d@%d,%d@%d,%d@%d]",
      l.w, l.h, win.l, win.t, win.r, win.b, l.card.r - l.card.l, l.card.b - l.card.t, l.titleMeas, l.titleAvail,
      l.titleTrim, l.bodyTrim, l.btnW[0], l.btnX[0], l.btnW[1], l.btnX[1], l.btnW[2], l.btnX[2]);
}

}  // namespace hx::remind
