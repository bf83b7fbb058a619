// The main window's logic without a window.
#include "winlogic.h"

#include "frame/text.h"

namespace hx::ren {

// At most 18 digits are accepted, so the largest value, 999999999999999999, fits int64_t and the
// loop cannot overflow. Blank text, a lone sign or a longer number gives def; " -12 " gives -12.
int64_t atoiOr(std::string_view text, int64_t def) {
  std::string_view t = TrimSpace(text);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size() || t.size() - i > 18 || !AllDigits(t.substr(i))) return def;
  int64_t v = 0;
  for (char c : t.substr(i)) v = v * 10 + (c - '0');
  return t[0] == '-' ? -v : v;
}

Rules collectRules(const formInput& in) {
  Rules r;
  r.KeepExt = true;
  r.Find = in.find;
  r.Replace = in.replace;
  r.Prefix = in.prefix;
  r.Suffix = in.suffix;
  r.Regex = in.regex;
  // With numbering off, the start, width and separator typed in the form are ignored and r keeps
  // its defaults for them.
  if (in.number) {
    r.NumberOn = true;
    r.NumberStart = atoiOr(in.start, 1);
    r.NumberPad = atoiOr(in.pad, 2);
    // Text that is no number has already become 2; a typed 0 or negative width becomes 1.
    if (r.NumberPad <= 0) r.NumberPad = 1;
    r.NumberSep = in.sep;
  }
  r.CaseMode = in.caseIdx;
  return r;
}

bool ruleFilled(const Rules& r) {
  return !r.Find.empty() || !r.Prefix.empty() || !r.Suffix.empty() || r.NumberOn || r.CaseMode != 0;
}

std::string ruleSummary(const Rules& r) {
  std::vector<std::string> parts;
  if (!r.Find.empty()) parts.push_back(Format("%s %s → %s", r.Regex ? "正则" : "查找", r.Find, r.Replace));
  if (!r.Prefix.empty()) parts.push_back("前缀 " + r.Prefix);
  if (!r.Suffix.empty()) parts.push_back("后缀 " + r.Suffix);
  if (r.NumberOn)
    parts.push_back("序号 " + padNumber(r.NumberStart, r.NumberPad) + Format(" 起 · 位数 %d", r.NumberPad));
  if (r.CaseMode == 1) parts.push_back("小写");
  if (r.CaseMode == 2) parts.push_back("大写");
  if (r.CaseMode == 3) parts.push_back("首字母大写");
  if (parts.empty()) return "（空规则）";
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " · ") + p;
  return s;
}

std::string ruleDetail(const Rules& r) {
  std::string s = "查找替换作用于主名 · 后缀词在扩展名前";
  if (r.NumberOn) s += " · 序号在主名最前";
  return s;
}

std::vector<uiRow> queuePreview(const std::vector<std::string>& files, const std::set<std::string>& skip,
                                const std::vector<Rules>& rules, const std::set<std::string>& existingLower,
                                queueStats* stats) {
  *stats = {};
  std::vector<uiRow> rows;
  std::vector<previewItem> live;  // the files not skipped, checked together
  int64_t index = 0;
  for (const std::string& name : files) {
    uiRow row;
    row.from = name;
    if (skip.count(name)) {
      row.skipped = true;
      rows.push_back(row);
      continue;
    }
    // Each rule works on the name the rule before it produced; the first failure ends the chain
    // for this file.
    std::string cur = name, err;
    for (const Rules& r : rules) {
      Result<std::string> next = applyRules(cur, index, r);
      if (!next.ok()) {
        err = next.error().text();
        break;
      }
      cur = std::move(*next);
    }
    // A file whose rules failed still uses up its number; a skipped one does not. With a, b, c and
    // b skipped, a gets index 0 and c gets 1.
    ++index;
    live.push_back({name, err.empty() ? cur : "", err});
    rows.push_back(row);
  }
  checkTargets(live, existingLower, false);
  // live holds no entry for a skipped row, so k moves on only for the others. Both lists must keep
  // the order of files, or results land on the wrong row.
  size_t k = 0;
  for (uiRow& row : rows) {
    ++stats->total;
    if (row.skipped) continue;
    row.to = live[k].To;
    row.reason = live[k].Reason;
    ++k;
    if (!row.reason.empty()) {
      ++stats->blocked;
    } else if (row.to != row.from) {
      ++stats->changed;
    }
  }
  return rows;
}

}  // namespace hx::ren
