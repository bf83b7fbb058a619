#pragma once
// The tools admin window's list as data: category header lines and tool rows
// filtered by the search text, their tops and heights, scrolling bounds, the
// line under a point, the wheel step, and the texts of the bulk switches.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/hx-box/tools.h"

namespace hx::box {

struct TaLine {
  bool group = false;
  std::string cat;              // header text, for header lines
  const ToolMeta* t = nullptr;  // the catalogue row, for tool rows
  int y = 0, h = 0;
};

// Every category in display order that has matching rows: a header
// "<category>（<n>）" of groupH, then its rows of rowH, in catalogue order.
// The query is trimmed and matched without letter case against the row's
// id, label, desc, caps and cat.
std::vector<TaLine> taBuildLines(std::string_view query, int groupH, int rowH);
int taContentHeight(const std::vector<TaLine>& lines);
int taClampScroll(int v, int contentH, int listH);
// The line whose band holds the content y, or -1.
int taLineAt(const std::vector<TaLine>& lines, int contentY);
// The scroll change of a wheel delta: whole notches of 48 pixels, a partial
// notch none; turning away from the user scrolls toward the top.
int wheelScrollStep(int wheelDelta);

// What "全部开启" or "全部关闭" does to the rows: the ids it switches, and
// (switching on) how many rows stay off because they cannot run. A row that
// cannot run but is already on stays on and is not counted as kept off.
struct TaBulk {
  std::vector<std::string> ids;
  int keptOff = 0;
};
TaBulk taBulkPlan(const std::vector<ToolMeta>& rows, bool on, const std::function<bool(const ToolMeta&)>& canRun,
                  const std::function<bool(const std::string&)>& enabled);

std::string taBulkOnHint(int enabled, int skipped);
inline constexpr char kTaBulkOffHint[] = "已全部关闭（提醒/番茄钟/设置不受影响；已在运行的实例不会自动退出）";

}  // namespace hx::box
