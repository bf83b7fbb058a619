// The main window's rules as plain functions (see winlogic.h).
#include "winlogic.h"

#include <algorithm>

#include "frame/text.h"

namespace hx::net {

namespace {

std::string joinOr(const std::vector<std::string>& v) {
  if (v.empty()) return "-";
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + v[i];
  return s;
}

// Trimming serves only the test; a non-blank string comes back with its outer spaces, so
// overviewLines trims before calling.
std::string dashIfBlank(const std::string& s) { return TrimSpace(s).empty() ? "-" : s; }

}  // namespace

// Each list row takes 46 from both bands, hence the division by 92. With H 900 and fixed heights
// 150 and 100, 506 / 92 gives 5 rows, row1H 380, row2Y 452, row2H 376.
RowLayout rowLayout(int H, int overviewFixedH, int diagFixedH) {
  RowLayout r{};
  r.rows = std::max(2, (H - overviewFixedH - diagFixedH - 144) / 92);
  r.row1H = overviewFixedH + 46 * r.rows;
  r.row2Y = r.row1H + 72;
  // The floor matters only when the two-row minimum was forced: H 400 with the same fixed heights
  // leaves 14, so row2H becomes 192 and the layout extends past H.
  r.row2H = std::max(H - r.row1H - 144, diagFixedH + 92);
  return r;
}

std::vector<Row> adapterRows(const NetSnapshot& s) {
  std::vector<Row> out;
  for (const Adapter& a : s.Adapters)
    out.push_back({a.Name + " · " + a.Type + " · " + a.Status,
                   "IPv4 " + joinOr(a.IPv4) + " · IPv6 " + joinOr(a.IPv6) + " · 网关 " + dashIfBlank(a.Gateway) +
                       " · " + a.SpeedText,
                   a.Connected ? "已连接" : "未连接", a.Connected ? BadgeGreen : BadgeMuted});
  return out;
}

std::vector<Row> diagRows(const DiagReport& r) {
  std::vector<Row> out;
  for (const DiagStep& s : r.Steps) {
    // Starts as failed, so a level other than "ok" or "warn" shows red.
    Row row{s.Step + " · " + s.Headline, s.Detail, "失败", BadgeRed};
    if (s.Level == "ok") row.badge = "通过", row.color = BadgeGreen;
    else if (s.Level == "warn") row.badge = "警告", row.color = BadgeAmber;
    out.push_back(row);
  }
  return out;
}

// Rows keep the order of Entries with none skipped, so a row's position is also the index
// killCheck expects.
std::vector<Row> portRows(const PortReport& r) {
  std::vector<Row> out;
  if (!r.Entries) return out;
  for (const PortEntry& e : *r.Entries) {
    Row row{Format("%d · %s · %s", e.Port, e.Proto, e.Process),
            Format("%s · PID %d · %s", e.LocalAddr, e.PID, dashIfBlank(e.Exe)), "权限受限", BadgeAmber};
    // Tested before CanKill, so this tool's own row never reads as killable; it keeps the amber
    // colour.
    if (e.IsSelf) row.badge = "本工具";
    else if (e.CanKill) row.badge = "可结束", row.color = BadgeGreen;
    out.push_back(row);
  }
  return out;
}

std::pair<std::string, std::string> overviewLines(const NetSnapshot& s) {
  std::string route = "默认路由 未检测到";
  if (s.DefaultRoute)
    route = "默认路由 " + dashIfBlank(std::string(TrimSpace(s.DefaultRoute->Gateway))) + "（" +
            dashIfBlank(std::string(TrimSpace(s.DefaultRoute->Interface))) + "）";
  std::string dns = s.DNS.empty() ? "DNS 未检测到" : "DNS " + joinOr(s.DNS);
  return {route, dns};
}

std::pair<std::string, BadgeColor> overallBadge(const std::string& overall) {
  if (overall == "ok") return {"连通正常", BadgeGreen};
  if (overall == "warn") return {"部分异常", BadgeAmber};
  // An unrecognised word gets the failure text too, but in amber; red is kept for an explicit
  // "fail".
  return {"诊断失败", overall == "fail" ? BadgeRed : BadgeAmber};
}

// True means the port is usable, and then neither string is written. Both pointers must be valid,
// since a rejection writes through them.
bool portInputProblem(const std::string& trimmed, std::string* msg, std::string* status) {
  if (trimmed.empty()) {
    *msg = "请输入端口号，或点「列出全部监听」";
    *status = "端口不能为空：输入 1-65535，或点「列出全部监听」";
    return false;
  }
  std::string err;
  parsePort(trimmed, &err);
  if (!err.empty()) {
    *msg = *status = err;
    return false;
  }
  return true;
}

KillCheck killCheck(const std::optional<PortReport>& rep, int selected) {
  KillCheck k;
  // No report, no entries or an index out of range returns the default KillCheck. The negative
  // test must precede the size_t cast.
  if (!rep || !rep->Entries || selected < 0 || size_t(selected) >= rep->Entries->size()) return k;
  const PortEntry& e = (*rep->Entries)[size_t(selected)];
  // Refusal is the default; only the CanKill branch turns it into Ask, after own-process and PID 0
  // or 4 are ruled out, even if CanKill is set.
  k.kind = KillCheck::Refused;
  if (e.IsSelf) k.status = "不能结束本工具自身进程（PID " + std::to_string(e.PID) + "）";
  else if (e.PID == 0 || e.PID == 4) k.status = "系统关键进程（PID " + std::to_string(e.PID) + "）不可结束";
  else if (e.CanKill) k.kind = KillCheck::Ask;
  else k.status = "权限不足：请以管理员身份重启本工具后再结束该进程";
  return k;
}

bool speedSchemeOK(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace hx::net
