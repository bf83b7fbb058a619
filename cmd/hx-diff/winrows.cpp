// What the window's list shows for a comparison's outcome, apart from the
// window so that its tests need none.
#include "frame/text.h"
#include "win.h"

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
    s.rows.push_back(infoRow(Format("……（结果过长，仅显示前 %d 行；完整结果请用 ai diff --out 或 HTTP API 获取）", int64_t(kShownRows))));
    suffix = Format("（仅显示前 %d 行）", int64_t(kShownRows));
  }
  const DiffStat& st = res.stat;
  s.notice = Format("+%d 新增  -%d 删除  ~%d 修改  =%d 相同 · 共 %d 处差异%s", st.Add, st.Del, st.Mod, st.Same,
                    st.Add + st.Del + st.Mod, suffix);
  return s;
}

}  // namespace hx::diff
