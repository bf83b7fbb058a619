/*
 * Turns the tool list and measured text widths into the panel's geometry, with functions that keep
 * no state between calls. drawerGroupsNow makes the rows, drawerGroupsHeight sums them, and
 * drawerMeasure turns that sum into a column count and a width. drawerLayoutFor derives the
 * columns again from the width and fills them with rectangles relative to the panel's corner. The
 * hit tests read these as they stand; drawerShowLog shifts them by the corner that drawerPlace
 * found.
 */
#include "cmd/hx-box/drawer_model.h"

#include <algorithm>
#include <cstdio>

#include "frame/salaryfmt.h"
#include "frame/text.h"

namespace hx::box {

namespace {

// A row step is 40 of row and 8 of gap. The two floors differ by exactly one title height, which
// the column filling relies on, so they change together.
constexpr int kRowStep = 48, kTitleH = 24, kColumnFloor = 916, kSalaryFloor = 940;

// The panel at its tallest is as high as the salary block's floor and the
// bottom margin. A lower work area (a laptop screen at a large scale) takes
// the difference off every floor, so the rows spread over more columns
// instead of running off the screen.
int floorCut(int roomH) { return roomH > 0 ? std::max(0, kSalaryFloor + 16 - roomH) : 0; }

std::string fmt(const char* f, auto... v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, v...);
  return buf;
}

std::string rectText(const drawerRect& r) { return fmt("(%d,%d,%d,%d)", r.L, r.T, r.R, r.B); }

}  // namespace

std::string toolIconName(const ToolMeta& row) { return row.iconFile.empty() ? row.id + ".ico" : row.iconFile; }

// A row's fifth field, its kind, is what drawerClickAt later hands back: a tool id, or the fixed
// "remind" and "settings". enabled must be callable.
std::vector<drawerGroup> drawerGroupsNow(const std::vector<ToolMeta>& catalogue,
                                         const std::function<bool(const std::string& id)>& enabled) {
  std::vector<drawerGroup> out;
  out.push_back({"常驻", {{"⏰", "hx-remind.ico", "提醒 · 番茄钟", "定时提醒 · 专注计时", "remind", "常驻"}}});
  drawerGroup tools{"工具", {}};
  for (const ToolMeta& r : catalogue)
    if (r.id != "salary" && enabled(r.id)) tools.rows.push_back({"◆", toolIconName(r), r.label, r.desc, r.id, "打开"});
  if (!tools.rows.empty()) out.push_back(std::move(tools));
  out.push_back({"其他", {{"⚙\xEF\xB8\x8F", "hx-box.ico", "设 置", "称呼 · 头像 · 工具管理", "settings", "管理"}}});
  return out;
}

// Counts one title per group, not the repeated titles of continuation blocks. Groups of 1, 5 and 1
// rows give 3 × 24 + 7 × 48 = 408, or 512 with the salary block.
int drawerGroupsHeight(const std::vector<drawerGroup>& groups, bool salaryOn) {
  int h = 0;
  for (const auto& g : groups) h += kTitleH + kRowStep * int(g.rows.size());
  return h + (salaryOn ? kDrawerSalaryH : 0);
}

// A name of 120, a status of 40 and a title of 100 give a column of max(236, 156) = 236. With 1000
// needed and 884 available, two columns are taken and the width is 2 × 236 + 16 + 24 = 512.
// Content too tall for three columns still gets three.
drawerMeasureT drawerMeasure(int widestName, int widestStatus, int titleW, bool gotDC, int needed, int wxRowH,
                             int gapBelowWx, int roomH) {
  drawerMeasureT m;
  m.widestName = widestName;
  m.widestStatus = widestStatus;
  m.titleW = titleW;
  if (gotDC) m.colW = std::max(widestName + widestStatus + 76, titleW + 56);
  m.colW = std::clamp(m.colW, 208, 300);
  m.avail = (wxRowH > 0 ? 884 - wxRowH - gapBelowWx : 884) - floorCut(roomH);
  m.needed = needed;
  m.cols = 3;
  for (int c = 1; c <= 3; c++)
    if (needed <= m.avail * c) {
      m.cols = c;
      break;
    }
  m.width = m.cols * m.colW + 8 * m.cols + 24;
  return m;
}

std::string drawerMeasureLog(const drawerMeasureT& m) {
  return fmt("极简面板度量: 最长标签=%d 状态=%d 标题=%d 列宽=%d 需要高=%d 可用高=%d 列数=%d 总宽=%d", m.widestName,
             m.widestStatus, m.titleW, m.colW, m.needed, m.avail, m.cols, m.width);
}

int drawerWxRowHeight(int smallLineH, int s18, int s4, int s22) {
  return std::max(std::max(smallLineH, s18) + s4, s22);
}

drawerLayoutT drawerLayoutFor(int w, const drawerLayoutIn& in) {
  drawerLayoutT l;
  l.w = w;
  l.close = {w - 40, 16, w - 16, 40};
  l.cols = w < 420 ? 1 : w < 640 ? 2 : 3;
  const int c = (w - 8 * (l.cols - 1) - 32) / l.cols;
  auto colX = [&](int i) { return 16 + i * (c + 8); };
  int top = kDrawerHeaderH;
  if (in.hasWx) {
    l.hasWx = true;
    l.wx = {16 + in.s4, 56 + in.s4, w - 16 - in.s4, 56 + in.s4 + in.wxRowH};
    top = 56 + in.wxRowH + in.s8;
  }
  const int columnFloor = kColumnFloor - floorCut(in.roomH), salaryFloor = kSalaryFloor - floorCut(in.roomH);
  std::vector<int> fill(size_t(l.cols), top);
  int lowest = top;
  const int total = drawerGroupsHeight(in.groups, in.salaryOn);
  const int target = (total + l.cols - 1) / l.cols;
  int col = 0;
  for (const drawerGroup& g : in.groups) {
    size_t start = 0;
    bool cont = false;
    while (start < g.rows.size()) {
      // The title is left out of the room: a block filled to this limit ends at most 24 below
      // columnFloor, which is salaryFloor.
      int room = (columnFloor - fill[col]) / kRowStep;
      while (room < 1 && col < l.cols - 1) {
        col++;
        room = (columnFloor - fill[col]) / kRowStep;
      }
      // Even with no column left a row is placed, past the floor if need be; an n of 0 would keep
      // this loop from ending.
      if (room < 1) room = 1;
      // Two columns and groups of 1, 20 and 1 rows total 1128, so target is 564. Column 0 has used
      // 72 after the first group, (564 - 72 - 24) / 48 allows 9 more rows, and the other 11
      // continue in column 1.
      int quota = std::max(1, (target * (col + 1) - (fill[col] - top) - kTitleH) / kRowStep);
      int n = std::min({room, quota, int(g.rows.size() - start)});
      const int x = colX(col), y = fill[col];
      drawerGroupLayout gl{g.title + (cont ? "（续）" : ""), {x, y, x + c, y + kTitleH}, {}};
      for (int k = 0; k < n; k++)
        gl.rows.push_back({g.rows[start + size_t(k)], {x, y + 24 + 48 * k, x + c, y + 64 + 48 * k}});
      l.groups.push_back(std::move(gl));
      fill[col] = y + kTitleH + kRowStep * n;
      lowest = std::max(lowest, fill[col]);
      start += size_t(n);
      if (start < g.rows.size()) {
        if (col < l.cols - 1) col++;
        cont = true;
      }
    }
  }
  if (in.salaryOn) {
    // Takes the shortest column in which the block stays within the floor, the leftmost on a tie.
    // If it fits in none, the last column takes it and the panel grows.
    int pick = -1;
    for (int i = 0; i < l.cols; i++)
      if (fill[i] + kDrawerSalaryH <= salaryFloor && (pick < 0 || fill[i] < fill[pick])) pick = i;
    if (pick < 0) pick = l.cols - 1;
    const int x = colX(pick), y = fill[pick];
    l.salary = {x, y + 8, x + c, y + kDrawerSalaryH};
    l.hasSalary = true;
    lowest = std::max(lowest, y + kDrawerSalaryH);
  }
  l.h = lowest + 16;
  return l;
}

int drawerRowAt(const drawerLayoutT& l, int x, int y) {
  int i = 0;
  for (const auto& g : l.groups)
    for (const auto& r : g.rows) {
      if (r.rect.contains(x, y)) return i;
      i++;
    }
  return -1;
}

int drawerRowCount(const drawerLayoutT& l) {
  int n = 0;
  for (const auto& g : l.groups) n += int(g.rows.size());
  return n;
}

drawerPlaceT drawerPlace(const drawerPetT& pet, int W, int h, const drawerRect& work) {
  int px = int(pet.x), py = int(pet.y);
  if (pet.pixScale != 0) {
    px = int(pet.x * pet.pixScale + 0.5);
    py = int(pet.y * pet.pixScale + 0.5);
  }
  drawerPlaceT p;
  p.pet = {px, py, px + pet.w, py + pet.h};
  int x = px + pet.w + 8;
  // In a work area from 0 to 1920, a 120 wide pet at 1700 and a panel of 240 would end at 2068,
  // past 1912, so x becomes 1700 - 240 - 8 = 1452.
  if (px + pet.w + 8 + W > work.R - 8) x = px - W - 8;
  x = std::max(x, work.L + 8);
  // Comes last, so a panel wider than the work area keeps its right edge inside; vertically the
  // top edge wins in the same way.
  x = std::min(x, work.R - W - 8);
  int y = py + (pet.h - h) / 2;
  if (y + h > work.B - 8) y = work.B - h - 8;
  y = std::max(y, work.T + 8);
  p.x = x;
  p.y = y;
  return p;
}

// Fast at first, then slowing: step 6 gives e = 0.75, so offset 9 and alpha 191. From step 12 on
// they stay at 0 and 255.
void drawerSlide(int step, int* offset, int* alpha) {
  double t = std::min(1.0, step / 12.0);
  double e = 1 - (1 - t) * (1 - t);
  *offset = int(36 * (1 - e));
  *alpha = int(255 * e);
}

std::vector<std::string> drawerShowLog(const drawerLayoutT& l, const drawerPlaceT& p) {
  std::vector<std::string> out;
  out.push_back(fmt("极简面板: 落点=%s 桌宠物理=%s 行数=%d 分组=%d", rectText({p.x, p.y, p.x + l.w, p.y + l.h}).c_str(),
                    rectText(p.pet).c_str(), drawerRowCount(l), int(l.groups.size())));
  auto onScreen = [&](const drawerRect& r) { return drawerRect{p.x + r.L, p.y + r.T, p.x + r.R, p.y + r.B}; };
  for (const auto& g : l.groups)
    for (const auto& r : g.rows)
      out.push_back(fmt("极简面板行: [%s] %s 屏=%s", g.title.c_str(), hx::Quote(r.row.name).c_str(),
                        rectText(onScreen(r.rect)).c_str()));
  if (l.hasSalary) out.push_back("极简面板行: [工具] veru 屏=" + rectText(onScreen(l.salary)));
  return out;
}

// Side margins of 12 and gaps of 6 come off first: a block 208 wide with 3 statuses gives pills of
// (208 - 18 - 18) / 3 = 57, starting 12, 75 and 138 from its left edge.
std::vector<salPill> salaryPillRects(const drawerRect& b, const std::vector<std::string>& statuses) {
  std::vector<salPill> out;
  const int n = int(statuses.size());
  // Without statuses the division below would be by zero.
  if (n == 0) return out;
  const int p = (b.W() - 6 * n - 18) / n;
  for (int i = 0; i < n; i++) out.push_back({statuses[size_t(i)], b.L + 12 + i * (p + 6), b.B - 30, p, 22});
  return out;
}

bool salaryPillActive(const std::string& pill, const std::string& status) {
  return pill == status || (pill == "rest" && status == "lunch");
}

std::string salaryPillText(const std::string& id) {
  if (id == "rest") return "下班";
  if (id == "work") return "工作中";
  if (id == "slack") return "摸鱼中";
  if (id == "study") return "学习中";
  if (id == "studyrest") return "休息";
  return id;
}

// Running is tested first, so a stopped clock is muted whatever its status says.
SalaryTone salaryStatusColor(const SalaryToday& s) {
  if (!s.Running) return SalaryTone::Muted;
  if (s.Status == "work" || s.Status == "study") return SalaryTone::Green;
  if (s.Status == "lunch") return SalaryTone::Blue;
  if (s.Status == "slack") return SalaryTone::Amber;
  return SalaryTone::Muted;
}

// Study mode returns before any money is formatted. With FreeMin below 1 the second text is the
// hourly rate alone.
salaryTexts salaryBlockTexts(const SalaryToday& s) {
  if (s.Mode == "study") return {salaryFormatDur(s.StudiedMin), "休息 " + salaryFormatDur(s.RestMin)};
  salaryTexts t{"¥ " + salaryFormatMoney(s.Earned), ""};
  if (s.FreeMin >= 1) t.second = "白嫖 " + salaryFormatDur(s.FreeMin) + fmt(" · 时薪 ¥%.2f", s.Rate);
  else t.second = fmt("时薪 ¥%.2f", s.Rate);
  return t;
}

// A point in the salary block gives Nothing, since that rectangle is not tested here.
drawerClickT drawerClickAt(const drawerLayoutT& l, int x, int y) {
  if (y < kDrawerHeaderH) return {};
  if (l.hasWx && l.wx.contains(x, y)) return {drawerClickT::Weather, ""};
  for (const auto& g : l.groups)
    for (const auto& r : g.rows)
      if (r.rect.contains(x, y)) return {drawerClickT::Row, r.row.kind};
  return {};
}

}  // namespace hx::box
