#pragma once
// The main panel's geometry and texts as plain numbers and strings: pages of
// cards, the window height for a card count, where every part of the panel
// sits for a client size, hit tests, the greeting and date line, and the
// status signature that tells the clock tick when to repaint everything.
// No window here, so tests check the layout rules directly.
#include <string>
#include <utility>
#include <vector>

#include "cmd/hx-box/tools.h"
#include "cmd/hx-box/weather/weather_text.h"

namespace hx::box {

using ScaleFn = int (*)(int);

inline constexpr int kPanelPageSize = 6, kPanelCols = 3;

// The panel's metrics, each already scaled (the table the start-up fills once).
struct PanelMetrics {
  int panelW = 1000, heroTop = 64, heroH = 158, cardsTopGap = 20, cardH = 152, cardGap = 16, hintH = 56,
      emptyStateH = 40, pagerBtnW = 88, pagerBtnH = 36;
};

struct CardRect {
  int x = 0, y = 0, w = 0, h = 0;
  int px = 0, py = 0, pw = 0, ph = 0;  // the switch; all 0 without one
};

struct PanelLayout {
  int w = 0, h = 0;
  int aiBtnX = 0, adminBtnX = 0, petBtnX = 0, setBtnX = 0, quitBtnX = 0;
  int heroX = 0, heroY = 0, heroW = 0, heroH = 0;
  std::vector<CardRect> cards;
  int emptyY = 0, hintY = 0, pagerPrevX = 0;
  int wxX = 0, wxY = 0, wxW = 0, wxH = 0;  // weather block; wxW 0 = none
};

int panelPages(int cards);
int clampPanelPage(int page, int cards);
// Client height for the whole card list; anyToolEnabled false adds the empty-state bar.
int computePanelHeight(const PanelMetrics& m, ScaleFn sc, int cards, bool anyToolEnabled);
// Layout for a client of w x h; switches[i] tells whether card i of the page has a switch.
PanelLayout computePanelLayout(const PanelMetrics& m, ScaleFn sc, int w, int h, const std::vector<bool>& switches,
                               const WeatherBlock& wx);
// The pager's x positions for a client width: previous, next.
std::pair<int, int> pagerXs(const PanelMetrics& m, ScaleFn sc, int w);

// Hit tests, edges included: the card index, or -1.
int panelCardAt(const PanelLayout& l, int x, int y);
int panelSwitchAt(const PanelLayout& l, int x, int y);
bool inWeatherBlock(const PanelLayout& l, int x, int y);

std::string dayGreeting(int hour);
// "2024年5月1日 · 周三" for wday 0 (Sunday) to 6.
std::string panelDateText(int year, int month, int day, int wday);
std::string panelClockText(int hour, int minute, int second);

// id "=" text ":" colour ";" for every row, in order.
std::string statusSignature(const std::vector<std::pair<std::string, StatusLine>>& rows);

}  // namespace hx::box
