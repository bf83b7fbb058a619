#pragma once
// The mini panel's model: its rows and groups, its width and column layout,
// its place beside the pet, the slide-in, the hit tests and the salary
// block's texts and pills. Plain numbers in the panel's physical pixels; the
// window (drawer.cpp) measures texts and draws.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cmd/hx-box/salary.h"
#include "cmd/hx-box/tools.h"

namespace hx::box {

struct drawerRow {
  std::string icon, iconFile, name, desc, kind, status;
};
struct drawerGroup {
  std::string title;
  std::vector<drawerRow> rows;
};
struct drawerRect {
  int32_t L = 0, T = 0, R = 0, B = 0;
  int W() const { return R - L; }
  int H() const { return B - T; }
  // Edges included.
  bool contains(int x, int y) const { return x >= L && x <= R && y >= T && y <= B; }
  bool operator==(const drawerRect&) const = default;
};
struct drawerRowLayout {
  drawerRow row;
  drawerRect rect;
};
struct drawerGroupLayout {
  std::string title;  // "（续）" appended on a continuation block
  drawerRect titleRect;
  std::vector<drawerRowLayout> rows;
};
struct drawerLayoutT {
  int w = 0, h = 0, cols = 1;
  drawerRect close;
  std::vector<drawerGroupLayout> groups;
  drawerRect salary;
  bool hasSalary = false;
  drawerRect wx;
  bool hasWx = false;
};
struct salPill {
  std::string Status;
  int X = 0, Y = 0, W = 0, H = 0;
};

inline constexpr int kDrawerHeaderH = 56;
inline constexpr int kDrawerSalaryH = 104;  // the block and the gap above it

// The file of a tool's icon: the row's own, else "<id>.ico".
std::string toolIconName(const ToolMeta& row);
// "常驻" (reminders), "工具" (each enabled catalogue tool but the salary
// clock, in table order; left out when none), "其他" (settings).
std::vector<drawerGroup> drawerGroupsNow(const std::vector<ToolMeta>& catalogue,
                                         const std::function<bool(const std::string& id)>& enabled);
// Σ (24 + 48 × rows), plus the salary block when it is shown.
int drawerGroupsHeight(const std::vector<drawerGroup>& groups, bool salaryOn);

// The width of the panel from the measured texts (gotDC false: no screen DC,
// the column width stays 208).
struct drawerMeasureT {
  int widestName = 0, widestStatus = 0, titleW = 0;
  int colW = 208, needed = 0, avail = 0, cols = 1, width = 0;
};
drawerMeasureT drawerMeasure(int widestName, int widestStatus, int titleW, bool gotDC, int needed, int wxRowH,
                             int gapBelowWx, int roomH = 0);
std::string drawerMeasureLog(const drawerMeasureT& m);

// The weather row's height from the small font's line height and the
// scaled sizes (Scale of 18, 4 and 22).
int drawerWxRowHeight(int smallLineH, int s18, int s4, int s22);

// What the layout depends on besides the width.
struct drawerLayoutIn {
  std::vector<drawerGroup> groups;
  bool salaryOn = false;
  bool hasWx = false;
  int wxRowH = 0, s4 = 4, s8 = 8;  // the weather row's height and Scale (4), Scale (8)
  int roomH = 0;                   // the height the panel must keep inside (its work area less margins); 0 for its own
};
drawerLayoutT drawerLayoutFor(int w, const drawerLayoutIn& in);
// Running index of the first row containing the point, -1 for none.
int drawerRowAt(const drawerLayoutT& l, int x, int y);
int drawerRowCount(const drawerLayoutT& l);

// Where the panel rests beside the pet, inside the work area.
struct drawerPetT {
  double x = 0, y = 0;  // the pet window's position in the hub's pixels
  double pixScale = 1;  // hub pixels to physical pixels; 0 leaves them unchanged
  int w = 0, h = 0;     // the pet bitmap in physical pixels
};
struct drawerPlaceT {
  int x = 0, y = 0;
  drawerRect pet;  // the pet in physical pixels
};
drawerPlaceT drawerPlace(const drawerPetT& pet, int W, int h, const drawerRect& work);
// The slide-in at a step (1..12): the offset right of the resting place and the opacity.
void drawerSlide(int step, int* offset, int* alpha);

// The log lines of a show: the placement, then each row and the salary block.
std::vector<std::string> drawerShowLog(const drawerLayoutT& l, const drawerPlaceT& p);

// ---- the salary block ----
// Pills of the block for the statuses, in order.
std::vector<salPill> salaryPillRects(const drawerRect& block, const std::vector<std::string>& statuses);
bool salaryPillActive(const std::string& pill, const std::string& status);
std::string salaryPillText(const std::string& id);
enum class SalaryTone { Green, Blue, Amber, Muted };
SalaryTone salaryStatusColor(const SalaryToday& s);
// The big figure and the line beside it ("" when none).
struct salaryTexts {
  std::string main, second;
};
salaryTexts salaryBlockTexts(const SalaryToday& s);

// What a click outside the salary block asks for, once the panel is hidden.
struct drawerClickT {
  enum Kind { Nothing, Weather, Row } what = Nothing;
  std::string kind;  // the row's kind
};
drawerClickT drawerClickAt(const drawerLayoutT& l, int x, int y);

}  // namespace hx::box
