#include "winlogic.h"

#include <algorithm>

#include "frame/text.h"
#include "frame/timefmt.h"
#include "frame/utf8.h"

namespace hx::pass {

namespace {

// The title, the line under it and the search box across the top.
void layoutHeader(PassLayout& L, const PassMetrics& m) {
  auto S = [&](int n) { return m.scale(n); };
  L.titleBoxH = m.titleH + S(2);
  L.lineH = m.smallH + S(2);
  L.subY = 16 + L.titleBoxH + S(4);
  L.searchX = 24;
  L.searchY = L.subY + L.lineH + S(8);
  L.searchW = std::max(L.w - 48, 240);
  L.searchH = kBoxH;
}

// The list pane on the left, the detail pane beside it, the category button
// and its menu over the list.
void layoutColumns(PassLayout& L) {
  const int w = L.w, h = L.h;
  L.leftX = 24;
  L.leftY = L.searchY + L.searchH + 14;
  L.leftW = std::max(int((w - 64) * 0.42), 330);
  L.leftH = std::max(h - L.leftY - 104, 320);
  L.catBtnW = 132, L.catBtnH = 30;
  L.catBtnX = L.leftX + L.leftW - 148;
  L.catBtnY = L.leftY + 7;
  L.catMenuW = 176;
  L.catMenuX = L.catBtnX + L.catBtnW - L.catMenuW;
  L.catMenuY = L.leftY + 40;
  L.rightX = L.leftX + L.leftW + 16;
  L.rightY = L.leftY;
  L.rightW = std::max(w - (L.leftX + L.leftW) - 40, 360);
  L.rightH = L.leftH;
  L.listX = L.leftX + 14;
  L.listY = L.leftY + 40;
  L.listW = std::max(L.leftW - 28, 120);
  L.listH = std::max(L.leftH - 56, 100);
}

// The entry form in the detail pane and the buttons at its foot.
void layoutForm(PassLayout& L, const PassMetrics& m) {
  auto S = [&](int n) { return m.scale(n); };
  L.fieldX = L.rightX + 16;
  L.fieldW = L.rightW - 32;
  L.editH = kBoxH;
  L.field2W = (L.rightW - 48) / 2;
  L.field2X = L.rightX + L.field2W + 32;
  L.labelY = L.lineH + S(4);
  // Rows of full-height boxes, each with its label above it and a gap of 8
  // under the box before the next label; the address and the category
  // share a row so the note keeps room at the smallest window.
  int pitch = L.editH + L.labelY + 8;
  L.nameY = L.rightY + 56;
  L.userY = L.passY = L.nameY + pitch;
  L.urlY = L.catY = L.nameY + 2 * pitch;
  // They halve it as the user name and the password do above them: an
  // address is the longer text, so it never gets less than half the row,
  // and the category's hint is written to fit its half.
  L.urlW = L.catW = L.field2W;
  L.catX = L.field2X;
  L.noteY = L.nameY + 3 * pitch;
  L.cardBtnY = L.rightY + L.rightH - 50;
  L.cardBtnH = 34;
  L.noteH = std::max(L.cardBtnY - L.noteY - 14, 44);
  L.saveEntryX = L.fieldX, L.saveEntryW = 110;
  L.cancelEntryX = L.fieldX + 120, L.cancelEntryW = 90;
  L.editEntryX = L.fieldX, L.editEntryW = 96;
  L.delEntryX = L.fieldX + 106, L.delEntryW = 90;
}

// The detail pane showing one entry.
void layoutView(PassLayout& L, const PassMetrics& m) {
  auto S = [&](int n) { return m.scale(n); };
  L.viewNameY = L.rightY + 46;
  L.viewMetaY = L.viewNameY + m.titleH + S(4);
  L.viewLineY = L.viewMetaY + m.smallH + S(10);
  L.viewUserY = L.viewLineY + 20;
  L.viewPassY = L.viewLineY + 74;
  L.viewUrlY = L.viewLineY + 128;
  L.viewNoteLabelY = L.viewLineY + 182;
  L.viewNoteY = L.viewLineY + 202;
  L.viewNoteH = std::max(L.cardBtnY - L.viewLineY - 216, 40);
}

// The empty pane's button and the small buttons beside the shown fields.
void layoutFieldButtons(PassLayout& L) {
  L.emptyBtnW = 168, L.emptyBtnH = 38;
  L.emptyBtnX = L.rightX + (L.rightW - 168) / 2;
  L.emptyBtnY = L.rightY + (L.rightH - 40) / 2 + 6;
  L.smallBtnW = 72, L.smallBtnH = kSmallBtnH;
  L.userCopyX = L.passCopyX = L.urlCopyX = L.rightX + L.rightW - 88;
  L.passShowX = L.urlOpenX = L.rightX + L.rightW - 168;
}

// The row of buttons and the status line under the panes.
void layoutFooter(PassLayout& L) {
  const int w = L.w, h = L.h;
  L.btnY = h - 90, L.btnH = 34;
  L.newX = 24, L.newW = 96;
  L.exportX = 130, L.exportW = 112;
  L.undoX = 252, L.undoW = 112;
  L.trashX = 374, L.trashW = 112;
  L.lockX = w - 104;
  L.vaultStatusY = h - 46;
}

// The lock card centred in the window.
void layoutLockCard(PassLayout& L) {
  const int w = L.w, h = L.h;
  L.cardW = 460, L.cardH = 400;
  L.cardX = (w - 460) / 2, L.cardY = (h - 400) / 2;
  L.glyphX = L.cardX + 206, L.glyphY = L.cardY + 26;
  L.masterX = L.cardX + 40, L.masterY = L.cardY + 188;
  L.masterW = L.cardW - 80, L.masterH = 36;
  L.unlockX = L.cardX + (L.cardW - 362) / 2, L.unlockY = L.cardY + 242;
  L.unlockW = 160, L.unlockH = 38;
  L.setupX = L.unlockX + 172, L.setupW = 190;
  L.lockStatusY = L.cardY + 300, L.lockStatusH = 76;
}

}  // namespace

PassLayout computePassLayout(int w, int h, const PassMetrics& m) {
  PassLayout L{};
  L.w = w, L.h = h;
  layoutHeader(L, m);
  layoutColumns(L);
  layoutForm(L, m);
  layoutView(L, m);
  layoutFieldButtons(L);
  layoutFooter(L);
  layoutLockCard(L);
  return L;
}

int catMenuHeight(int rows, int rowH, int s8) { return s8 + rowH * std::clamp(rows, 1, 5); }

Tone statusTone(std::string_view t) {
  auto has = [&](std::string_view s) { return t.find(s) != std::string_view::npos; };
  auto starts = [&](std::string_view s) { return t.substr(0, s.size()) == s; };
  if (has("失败") || has("错误") || has("不能为空")) return Tone::Red;
  for (std::string_view p : {"已新增", "已保存", "已删除", "已复制", "已导出"})
    if (starts(p)) return Tone::Green;
  if (starts("已选中")) return Tone::Accent;
  if (has("已显示") || has("正在编辑")) return Tone::Amber;
  for (std::string_view p : {"请", "新条目", "首次", "空状态"})
    if (starts(p)) return Tone::Amber;
  return Tone::Muted;
}

int catColorIndex(std::string_view category) {
  uint32_t h = 0;
  for (size_t i = 0; i < category.size();) {
    char32_t c = 0xFFFD;
    size_t n = DecodeRune(category, i, c);
    if (n == 0) c = 0xFFFD, n = 1;
    h = h * 31 + uint32_t(c);
    i += n;
  }
  return int(h % 4);
}

std::map<std::string, int> categoryCounts(const std::vector<Entry>& all) {
  std::map<std::string, int> out;
  for (const Entry& e : all) out[e.Category.empty() ? kNoCat : e.Category]++;
  return out;
}

std::vector<Entry> filterCategory(std::vector<Entry> entries, std::string_view filter) {
  if (filter.empty() || filter == kAllCats) return entries;
  std::string_view want = filter == kNoCat ? std::string_view() : filter;
  std::erase_if(entries, [&](const Entry& e) { return e.Category != want; });
  return entries;
}

std::string urlToOpen(std::string_view url) {
  std::string u(TrimSpace(url));
  if (u.empty()) return u;
  if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) u = "https://" + u;
  return u;
}

std::string trashSourceName(std::string_view source) {
  if (source == "ui") return "界面删除";
  if (source == "api") return "接口删除";
  if (source.empty()) return "未知来源";
  return std::string(source);
}

std::string storedMinute(std::string_view rfc) {
  int64_t ns = 0;
  int off = 0;
  if (!ParseRFC3339(rfc, &ns, &off)) return std::string(rfc);
  // The text already carries the time in its own offset.
  return std::string(rfc.substr(0, 10)) + " " + std::string(rfc.substr(11, 5));
}

std::string updatedLine(std::string_view updatedAt, const Clock& c) {
  if (updatedAt.empty()) return "尚未保存修改记录";
  int64_t ns = 0;
  int off = 0;
  if (!ParseRFC3339(updatedAt, &ns, &off)) return "更新于 " + std::string(updatedAt);
  int64_t sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return "更新于 " + localStamp(c, sec).substr(0, 16);
}

}  // namespace hx::pass
