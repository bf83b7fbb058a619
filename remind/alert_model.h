#pragma once
// The alert popup's layout as plain arithmetic over measured texts: the
// window file measures with the real fonts, tests with fixed measures.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "remind/trigger.h"

namespace hx::remind {

struct AlertRect {
  int l = 0, t = 0, r = 0, b = 0;
  bool operator==(const AlertRect&) const = default;
};

// How the layout measures a text; `font` is one of the three below.
enum class AlertFont { Title, Body, Small };
struct AlertMeasure {
  std::function<int(AlertFont, const std::string&)> width;               // one line
  std::function<int(AlertFont, const std::string&, int width)> wrapped;  // height wrapped at the width
  std::function<int(AlertFont)> lineH;                                   // one line's height (gap included)
};

// Cuts the text to at most `lines` wrapped lines at the width, ending the
// cut text in "…" (a binary search over code points). *cut tells.
std::string clampTextLines(const std::string& text, int width, AlertFont font, int lines, const AlertMeasure& m,
                           bool* cut);

struct AlertLayout {
  int w = 0, h = 0;
  AlertRect card, icon, title, body, when;
  int btnY = 0;
  std::array<int, 3> btnX{}, btnW{};  // know, later, mute
  int titleMeas = 0, titleAvail = 0;
  bool titleTrim = false, bodyTrim = false;
  std::string bodyText;
  int bodyMeas = 0;  // the detail's one-line width, for the log
};

// buttonW: each button's natural width for its current label (0: none).
AlertLayout computeAlertLayout(const std::string& title, const std::string& detail, const std::string& when,
                               const std::array<int, 3>& buttonW, const AlertMeasure& m);

// What the popup shows for an alert: the displayed title, the when line,
// whether later and mute act, and the later button's label ("" keeps the last).
struct AlertFace {
  std::string title, detail, when, laterLabel;
  bool actions = false;
};
AlertFace alertFace(const remind::AlertItem& a);

// Where the popup opens: the bottom-right corner of the work area, or the
// remembered place when it still fits there, and never off the work area.
struct AlertPlace {
  int x = 0, y = 0;
};
AlertPlace placeAlert(const AlertRect& work, int outerW, int outerH, bool custom, int customX, int customY);

// The work area when the system gives none: the whole primary screen
// (screenW x screenH) less the taskbar, when its rectangle is known, on the
// edge it sits at (judged against the screen's middle).
AlertRect screenLessTaskbar(int screenW, int screenH, const AlertRect* taskbar);

// The layout log line.
std::string alertLayoutLog(const AlertLayout& l, const AlertRect& window);

}  // namespace hx::remind
