// What the window's list shows for a comparison's outcome, apart from the
// window so that its tests need none.
#include <algorithm>

#include "frame/text.h"
#include "window.h"

namespace hx::diff {

namespace {

DiffRow infoRow(std::string text) {
  DiffRow r;
  r.Type = "info";
  r.LText = std::move(text);
  return r;
}

}  // namespace

std::string drawableRowText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\0') out += "\xE2\x90\x80";  // U+2400 SYMBOL FOR NULL
    else out += c;
  }
  return out;
}

namespace {
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t firstDifference(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i]) ++i;
  while (i > 0 && i < a.size() && continuation(a[i])) --i;
  return i;
}

std::string textFromChange(std::string_view text, size_t change, int width,
                           const std::function<int(std::string_view)>& widthOf) {
  change = std::min(change, text.size());
  if (change == 0 || widthOf(text.substr(0, change)) <= width * 2 / 3) return std::string(text);
  // Step back from the change, a character at a time, while the lead-in
  // stays within a third of the column.
  size_t from = change;
  while (from > 0) {
    size_t prev = from - 1;
    while (prev > 0 && continuation(text[prev])) --prev;
    if (widthOf(text.substr(prev, change - prev)) > width / 3) break;
    from = prev;
  }
  return "…" + std::string(text.substr(from));
}

Shown shownRows(bool ok, DiffResult res, const std::string& err) {
  Shown s;
  if (!ok) {
    DiffRow r;
    r.Type = "err";
    r.LText = "比对失败：" + err;
    s.rows.push_back(std::move(r));
    s.notice = "比对失败：" + err;
    return s;
  }
  std::string suffix;
  size_t total = size_t(res.total);
  s.rows = std::move(res.rows);
  if (total > kShownRows) {
    s.rows.resize(kShownRows);
    s.rows.push_back(infoRow(
        Format("……（结果过长，仅显示前 %d 行；完整结果请用 ai diff --out 或 HTTP API 获取）", int64_t(kShownRows))));
    suffix = Format("（仅显示前 %d 行）", int64_t(kShownRows));
  }
  const DiffStat& st = res.stat;
  s.notice = Format("+%d 新增  -%d 删除  ~%d 修改  =%d 相同 · 共 %d 处差异%s", st.Add, st.Del, st.Mod, st.Same,
                    st.Add + st.Del + st.Mod, suffix);
  return s;
}

}  // namespace hx::diff
