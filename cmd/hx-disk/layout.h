#pragma once
// The main window's arithmetic, kept apart from Win32 so that tests reach it:
// where every control goes for a client size, the overview card's metrics,
// the squarified treemap and the choice of its tiles, the scan panel's
// marquee segments, and the short texts the painting needs (clock, elapsed
// time, a folder path shortened to a width, the cleanable estimate).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan.h"

namespace hx::disk {

// Design pixels to screen pixels (the toolkit's Scale in the window).
using ScaleFn = std::function<int(int)>;

// A rectangle as x, y, width, height.
struct box {
  int X = 0, Y = 0, W = 0, H = 0;
  int R() const { return X + W; }
  int B() const { return Y + H; }
  bool operator==(const box&) const = default;
};

// Vertical metrics of the overview card, offsets from its top.
struct overviewGeom {
  int lineSmall = 0, lineValue = 0, lbl = 0, val = 0, path = 0, bar = 0, barH = 0, h = 0;
};
// From the line heights of the small and the value font.
overviewGeom overviewFrom(int lineHSmall, int lineHValue, const ScaleFn& s);

// The tops of the tool row, the tab row and the content area below a card
// of height hov.
struct topLayout {
  int toolbarY = 0, tabsY = 0, contentTop = 0;
};
topLayout computeTopLayout(int hov, const ScaleFn& s);

// Every control's place for a client of w x h design pixels. Button widths
// are minimums that the window widens to fit their labels.
struct mainLayout {
  box drive, path, browse, scan, stop, ai;
  box tabRank, tabMap, tabClean, sysCheck, list;
  box prev, restore, csv, md;
};
mainLayout layoutFor(int w, int h, const topLayout& t);

// A row of buttons whose labels may be wider than the table's widths: each
// box grows to its wanted width and its neighbours move to keep gap between
// them. A row anchored left keeps its first box's place and pushes the
// others right; a row anchored right keeps its last box's right edge and
// pushes the others left. Wanted widths of 0 keep a box's width.
void fitRow(const std::vector<box*>& row, const std::vector<int>& wanted, bool anchorRight, int gap);

// The least client size the window may be dragged to, in design pixels. A
// screen that holds less under an enlarged scale gets the window down to
// kFitClientH, where the content area keeps kListMinH and every control
// stays inside.
inline constexpr int kMinClientW = 880, kMinClientH = 560;
inline constexpr int kFitClientH = 490, kListMinH = 40;
inline constexpr int kDesignW = 1080, kDesignH = 720;

// Whether the status line takes a row of its own above the bottom buttons:
// a window of this design width leaves too little room for a sentence
// between the two button groups.
bool statusOwnRow(int designW);
// The height of the content area (the lists, the treemap) below its top.
int contentHeight(int w, int h, int contentTop);
// The status line between the bottom button groups, or on its own row above
// them in a narrow window; false when there is no room for it at all.
bool statusBox(int w, int h, const ScaleFn& s, box* out);

// A treemap rectangle in reals.
struct trect {
  double X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const trect&) const = default;
};
double worstAspect(const std::vector<double>& areas, double sum, double shortSide);
// One rectangle per value, in the values' order (callers pass the largest first).
std::vector<trect> squarify(const std::vector<double>& values, double x, double y, double w, double h);

// The tiles of the treemap from the sizes of the subfolders ordered largest
// first: the first 36 of positive size are shown, the rest of positive size
// summed into one "other" value placed last.
inline constexpr size_t kMaxTiles = 36;
struct tilePick {
  std::vector<size_t> shown;   // indexes into the sizes
  std::vector<double> values;  // the shown sizes, then other when above 0
  int64_t other = 0;
  int otherCount = 0;  // subfolders not shown, empty ones included
};
tilePick pickTiles(const std::vector<int64_t>& sortedSizes);
// The tile's shade toward the accent: 0.22 .. 0.77 by its share of the first.
double tileShade(double value, double first);

// The marquee's glowing segments for a track of width w at phase 0..1, as
// (left, width) pairs; segments of s(4) or less are left out.
std::vector<std::pair<int, int>> marqueeSegments(int x, int w, double phase, const ScaleFn& s);

// "%02d:%02d" of minutes and seconds, held between 00:00 and 99:59.
std::string fmtClock(int64_t ms);
// "%.2f 秒" below a minute, else "%d 分 %.0f 秒".
std::string fmtElapsed(int64_t ms);

// Bytes and count of the temporary and cache folders in the tree, the
// first found on each branch; at most 8000 folders are visited.
struct estimate {
  int64_t bytes = 0;
  int64_t hits = 0;
};
estimate scanCleanableEstimate(const DirNode* root);

// A folder path shortened to maxW as measured: drive + "…\" + the last two
// or one folders, else the last folder cut with a trailing "…".
std::string midEllipsis(const std::string& text, int maxW, const std::function<int(const std::string&)>& width);

}  // namespace hx::disk
