/*
 * Works out the main panel's pages, sizes and positions as plain arithmetic, and answers hit tests
 * from the result. computePanelLayout fills one PanelLayout, and the hit tests read only that
 * struct, so it has to be computed again when the client size, the page or the switches change.
 * Nothing here keeps state between calls.
 */
#include "cmd/hx-box/panel_model.h"

#include <algorithm>
#include <cstdio>

namespace hx::box {

// Rounds up, so 7 cards give (7 + 5) / 6 = 2 pages; no cards still give one page.
int panelPages(int cards) { return std::max(1, (cards + kPanelPageSize - 1) / kPanelPageSize); }

// Pulls the page back when the list shrinks: page 2 with 7 cards becomes 1, and a negative page
// becomes 0.
int clampPanelPage(int page, int cards) {
  int pages = panelPages(cards);
  if (page >= pages) page = pages - 1;
  return std::max(page, 0);
}

int computePanelHeight(const PanelMetrics& m, ScaleFn sc, int cards, bool anyToolEnabled) {
  // The height stops growing at one full page: with the default metrics six or more cards give 64
  // + 158 + 20 + 2 * 152 + 16 + 56 + 18 = 636.
  int shown = std::min(cards, kPanelPageSize);
  int rows = std::max(1, (shown + kPanelCols - 1) / kPanelCols);
  int h = m.heroTop + m.heroH + m.cardsTopGap + rows * m.cardH + (rows - 1) * m.cardGap + m.hintH + 18;
  if (!anyToolEnabled) h += sc(16) + m.emptyStateH;
  return h;
}

std::pair<int, int> pagerXs(const PanelMetrics& m, ScaleFn sc, int w) {
  int next = w - sc(28) - m.pagerBtnW;
  return {next - sc(8) - m.pagerBtnW, next};
}

PanelLayout computePanelLayout(const PanelMetrics& m, ScaleFn sc, int w, int h, const std::vector<bool>& switches,
                               const WeatherBlock& wx) {
  PanelLayout l;
  l.w = w;
  l.h = h;
  int mg = sc(28);
  // The buttons are placed from the right edge leftwards, each from the one before, so the order
  // of these lines matters.
  l.quitBtnX = w - mg - sc(68);
  l.setBtnX = l.quitBtnX - sc(8) - sc(76);
  l.adminBtnX = l.setBtnX - sc(8) - sc(96);
  l.petBtnX = l.adminBtnX - sc(8) - sc(96);
  l.aiBtnX = l.petBtnX - sc(8) - sc(92);
  l.heroX = mg;
  l.heroY = m.heroTop;
  l.heroW = w - 2 * mg;
  l.heroH = m.heroH;
  if (wx.on) {
    // Unscaled at width 1000 this is max(592, 618) = 618, leaving a width of 330; a client too
    // narrow gets width 0, which inWeatherBlock takes as no block.
    l.wxX = std::max(l.heroX + l.heroW - sc(24) - sc(356), l.heroX + sc(590));
    l.wxW = std::max(0, l.heroX + l.heroW - sc(24) - l.wxX);
    l.wxY = l.heroY + wx.topY;
    l.wxH = wx.need;
  }
  int cw = (w - 2 * mg - 2 * m.cardGap) / kPanelCols;
  int n = int(switches.size());
  for (int i = 0; i < n; ++i) {
    int row = i / kPanelCols, col = i % kPanelCols;
    CardRect c;
    c.x = mg + col * (m.cardGap + cw);
    c.y = l.heroY + l.heroH + m.cardsTopGap + row * (m.cardGap + m.cardH);
    c.w = cw;
    c.h = m.cardH;
    if (switches[size_t(i)]) {
      c.pw = sc(46);
      c.ph = sc(24);
      c.px = c.x + cw - sc(16) - c.pw;
      c.py = c.y + m.cardH - sc(16) - c.ph;
    }
    l.cards.push_back(c);
  }
  l.hintY = h - m.hintH;
  int rows = std::max(1, (n + kPanelCols - 1) / kPanelCols);
  // Uses the same row sum as computePanelHeight, so the empty-state bar falls into the space
  // reserved there.
  l.emptyY = l.heroY + l.heroH + m.cardsTopGap + rows * m.cardH + (rows - 1) * m.cardGap + sc(16);
  return l;
}

namespace {
bool within(int x, int y, int rx, int ry, int rw, int rh) { return x >= rx && x <= rx + rw && y >= ry && y <= ry + rh; }
}  // namespace

int panelCardAt(const PanelLayout& l, int x, int y) {
  for (size_t i = 0; i < l.cards.size(); ++i) {
    const CardRect& c = l.cards[i];
    if (within(x, y, c.x, c.y, c.w, c.h)) return int(i);
  }
  return -1;
}

// A switch lies inside its card, so panelCardAt hits at the same point; a caller telling the two
// apart must ask here first.
int panelSwitchAt(const PanelLayout& l, int x, int y) {
  for (size_t i = 0; i < l.cards.size(); ++i) {
    const CardRect& c = l.cards[i];
    // Without the pw test a card with no switch, whose switch rectangle is all zeros, would match
    // the point (0, 0).
    if (c.pw > 0 && within(x, y, c.px, c.py, c.pw, c.ph)) return int(i);
  }
  return -1;
}

bool inWeatherBlock(const PanelLayout& l, int x, int y) {
  return l.wxW > 0 && within(x, y, l.wxX, l.wxY, l.wxW, l.wxH);
}

std::string dayGreeting(int hour) {
  if (hour < 6) return "夜深了";
  if (hour < 12) return "上午好";
  if (hour < 14) return "中午好";
  if (hour < 18) return "下午好";
  return "晚上好";
}

std::string panelDateText(int year, int month, int day, int wday) {
  static const char* const names[] = {"日", "一", "二", "三", "四", "五", "六"};
  // The remainder of a negative number is negative in C++, so 7 is added before the second one: -1
  // gives index 6, and 7 gives 0.
  return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日 · 周" +
         names[((wday % 7) + 7) % 7];
}

std::string panelClockText(int hour, int minute, int second) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  return buf;
}

std::string statusSignature(const std::vector<std::pair<std::string, StatusLine>>& rows) {
  std::string sig;
  for (const auto& [id, s] : rows) sig += id + "=" + s.text + ":" + std::to_string(s.color) + ";";
  return sig;
}

}  // namespace hx::box
