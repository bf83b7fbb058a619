/*
 * Turns the tool catalogue and a search text into lines stacked from y 0 without gaps, whose tops
 * and heights the content height and the hit test then read. Nothing is remembered between calls,
 * so a new query needs the lines built again. The bulk switch is planned apart from them, from the
 * rows and predicates passed in.
 */
#include "cmd/hx-box/admin_model.h"

#include <algorithm>
#include <cstdint>

#include "frame/text.h"

namespace hx::box {

std::vector<TaLine> taBuildLines(std::string_view query, int groupH, int rowH) {
  std::string q = hx::ToLowerASCII(hx::TrimSpace(query));
  std::vector<TaLine> out;
  int y = 0;
  for (const std::string& cat : categoryOrder()) {
    std::vector<const ToolMeta*> rows;
    for (const ToolMeta& r : toolList()) {
      if (r.cat != cat) continue;
      std::string hay = hx::ToLowerASCII(r.id + " " + r.label + " " + r.desc + " " + r.caps + " " + r.cat);
      // The address ends up in the line, so the catalogue's rows must stay in place while the
      // lines are in use.
      if (q.empty() || hay.find(q) != std::string::npos) rows.push_back(&r);
    }
    if (rows.empty()) continue;
    // With groupH 40 and rowH 60, a category of two rows puts its header at 0, the rows at 40 and
    // 100, and the next header at 160.
    out.push_back({true, cat + "（" + std::to_string(rows.size()) + "）", nullptr, y, groupH});
    y += groupH;
    for (const ToolMeta* r : rows) {
      out.push_back({false, "", r, y, rowH});
      y += rowH;
    }
  }
  return out;
}

int taContentHeight(const std::vector<TaLine>& lines) {
  int h = 0;
  for (const auto& l : lines) h += l.h;
  return h;
}

// The inner max keeps the upper bound from going below 0 when the content is shorter than the
// list, as std::clamp requires.
int taClampScroll(int v, int contentH, int listH) { return std::clamp(v, 0, std::max(0, contentH - listH)); }

int taLineAt(const std::vector<TaLine>& lines, int contentY) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (contentY >= lines[i].y && contentY < lines[i].y + lines[i].h) return int(i);
  return -1;
}

// The cast restores the sign of a delta passed as an unsigned word: 65416 becomes -120 and gives
// 48, while 60 gives 0.
int wheelScrollStep(int wheelDelta) { return -(int(int16_t(wheelDelta)) / 120) * 48; }

TaBulk taBulkPlan(const std::vector<ToolMeta>& rows, bool on, const std::function<bool(const ToolMeta&)>& canRun,
                  const std::function<bool(const std::string&)>& enabled) {
  TaBulk b;
  for (const ToolMeta& r : rows) {
    if (on && !canRun(r)) {
      if (!enabled(r.id)) ++b.keptOff;
      continue;
    }
    b.ids.push_back(r.id);
  }
  return b;
}

std::string taBulkOnHint(int enabled, int skipped) {
  std::string s = "已开启可用项 " + std::to_string(enabled) + " 个（后台型工具已静默启动）";
  if (skipped > 0) s += "；" + std::to_string(skipped) + " 个产物缺失/不可用保持关闭，行内已标注";
  return s;
}

}  // namespace hx::box
