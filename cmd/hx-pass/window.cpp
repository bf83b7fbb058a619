// hx-pass's main window: the lock page and the unlocked page with the entry
// list and its category filter, the painting, the layout, the commands behind
// the buttons and the tray icon; the entry pane is entryform.cpp's, the
// system dialogs dialogs.cpp's. Everything here runs on the window's
// thread; other threads only post WM_APP + 1: the channel after each change
// it made, the vault after every change of its counter.
#include "window.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "channel.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "mainwin.h"
#include "trashwin.h"
#include "vault.h"
#include "winlogic.h"

namespace hx::pass {

namespace mainwin {

// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main m;

// Dereferences the pointer runWindow stores in m.deps, so nothing may call it before that
// assignment, and the vault has to outlive the message loop.
Vault& V() { return *m.deps.vault; }

// The session store is optional; without one this does nothing. Each path here that locks the
// vault calls it right after V().Lock(), so a new way of locking needs the same pair.
void dropSessions() {
  if (m.deps.sessions) m.deps.sessions->dropAll();
}

// Creating the controls, moving them and painting take their coordinates from here, which keeps
// the painted labels and cards aligned with the child windows. The title and small-text heights
// are measured from the fonts in use, so a larger font moves the layout as a whole.
PassLayout layoutFor(int w, int h) {
  PassMetrics pm;
  pm.titleH = hxui::TextLineHeight(hxui::FontTitle());
  pm.smallH = hxui::TextLineHeight(hxui::FontSmall());
  pm.scale = hxui::Scale;
  return computePassLayout(w, h, pm);
}

PassLayout currentLayout() {
  hxui::rectT r = hxui::clientRect(m.hwnd);
  return layoutFor(r.W(), r.H());
}

// With the layout self-check on, each state the window can be in is checked
// when it is entered, not only the one shown at start.
void auditState() {
  // Does nothing until m.hwnd is set. Callers run it last, once the new state's controls have been
  // shown and placed.
  if (m.hwnd && hxui::AuditEnabled()) hxui::auditHost(m.hwnd, false);
}

// FALSE skips the background erase: paintMain fills the whole client area itself, and an erase
// before it would show as flicker.
void invalidate() {
  if (m.hwnd) InvalidateRect(m.hwnd, nullptr, FALSE);
}

// Tones without a case of their own come out muted.
COLORREF toneColor(Tone t) {
  switch (t) {
    case Tone::Red: return hxui::RED;
    case Tone::Green: return hxui::GREEN;
    case Tone::Accent: return hxui::ACCENT;
    case Tone::Amber: return hxui::AMBER;
    default: return hxui::MUTED;
  }
}

// catColorIndex has to stay within 0 to 3, because its result indexes the palette without a check
// here.
COLORREF catColor(std::string_view cat) {
  static const COLORREF palette[4] = {hxui::ACCENT, hxui::GREEN, hxui::AMBER, hxui::ACCENTLight};
  return palette[catColorIndex(cat)];
}

// Each status line goes to the log as well, so what the user was told can be
// read back afterwards. The texts never carry a secret.
void setStatusLine(std::string& line, COLORREF& colour, const char* which, std::string_view text) {
  logInfo("%s：%s", which, text);
  line = std::string(text);
  // The colour comes from the wording itself through statusTone, so rewording a message can also
  // change its colour.
  colour = toneColor(statusTone(text));
  invalidate();
}

void moveWinP(HWND h, int x, int y, int w, int ht) {
  // An empty size leaves the control where it was instead of collapsing it.
  if (!h || w <= 0 || ht <= 0) return;
  MoveWindow(h, x, y, w, ht, TRUE);
}

// The toolkit sizes a box's inner edit control for its own 36-pixel boxes;
// in the 30- and 34-pixel boxes here that would cut the text's descenders,
// so the inner control gets the height of a line, centred.
void fitInner(Edit* e) {
  // A multi-line box keeps the inner size the toolkit gave it, since it has to show more than one
  // line.
  if (!e || !e->edit || e->multiline) return;
  RECT r{};
  GetClientRect(e->Box, &r);
  // With a scale of 1 and a client height of 30, ih is min(24, 26) = 24 and the top is (30 - 24) /
  // 2 = 3; a height of 34 gives a top of 5. In a box lower than 28 the second term wins and leaves
  // 4 pixels free.
  int pad = hxui::Scale(10), ih = std::min(hxui::Scale(24), int(r.bottom) - 4);
  if (ih > 0) MoveWindow(e->edit, pad, (r.bottom - ih) / 2, r.right - 2 * pad, ih, TRUE);
}

// The inner control is fitted after the box has moved, because fitInner reads the box's new client
// size.
void moveEdit(Edit* e, int x, int y, int w, int h) {
  moveWinP(e->Box, x, y, w, h);
  fitInner(e);
}

void show(HWND h, bool on) {
  if (h) ShowWindow(h, on ? SW_SHOW : SW_HIDE);
}

std::string catBadge(const std::string& cat) { return cat.empty() ? kNoCat : cat; }

// ---- list, search, category filter ----

void setVaultStatus(std::string_view t) { setStatusLine(m.vaultStatus, m.vaultStatusColor, "状态栏", t); }
void setLockStatus(std::string_view t) { setStatusLine(m.lockStatus, m.lockStatusColor, "锁定页", t); }

// Rebuilds the list from the vault: the search text goes to ListEntries, the result through the
// category filter, and what is left fills m.listEntries, m.listIDs and the rows in the same order.
// Row i therefore means the same entry in all three, which onListSel relies on. It ends by writing
// the status line, so a caller with a message of its own must set it after this returns.
void refreshList() {
  if (!m.entryList || !V().Unlocked()) return;
  std::string q = m.editSearch->Text();
  std::vector<Entry> kept = filterCategory(V().ListEntries(q), m.catSelected);
  m.listEntries = kept;
  m.listIDs.clear();
  std::vector<hxui::ListItem> rows;
  int selRow = -1;
  for (const Entry& e : kept) {
    // The selection is kept by entry ID, not by row, so it survives a search or a change that
    // moves the entry to another row.
    if (e.ID == m.selectedID) selRow = int(rows.size());
    m.listIDs.push_back(e.ID);
    hxui::ListItem it;
    it.Title = Format("#%d  %s", e.ID, e.Title);
    it.Sub = e.Username.empty() ? "未填写用户名" : e.Username;
    it.Badge = catBadge(e.Category);
    it.BadgeColor = e.Category.empty() ? hxui::MUTED : catColor(e.Category);
    rows.push_back(std::move(it));
  }
  m.entryList->Reset(rows);
  if (selRow >= 0) {
    m.entryList->Select(selRow);
  } else {
    // Reached when the selected entry is gone or filtered out, and also when nothing was selected.
    // Only the first case resets the detail pane: a form open while selectedID is 0 must not be
    // cleared by a refresh.
    bool had = m.selectedID != 0;
    m.selectedID = 0;
    clearListHighlight();
    if (had) {
      m.detailMode = 0;
      clearDetailForm();
    }
  }
  if (rows.empty()) {
    // Tells an empty result from an empty vault. A search of blanks with the filter on all
    // categories does not count as narrowed, so the hint to create a first entry appears.
    bool narrowed = !TrimSpace(q).empty() || (m.catSelected != kAllCats && !m.catSelected.empty());
    if (narrowed) m.entryList->SetEmptyText("没有匹配的条目", "换个关键词，或把分类切回「全部」");
    else m.entryList->SetEmptyText("还没有密码条目", "点「新增」创建第一条密码");
    InvalidateRect(m.entryList->Hwnd, nullptr, FALSE);
  }
  // Counts the rows shown, not the vault: with 12 entries of which 3 match the filter, the badge
  // reads 3. This is why the export button below asks EntryCount instead.
  m.uiVaultCount = int(rows.size());
  m.countBadge = Format("共 %d 条", m.uiVaultCount);
  updateDetailState();
  m.btnUndo->SetEnabled(V().HasUndo());
  // The export takes the whole vault, whatever the list shows: off while it is empty.
  m.btnExport->SetEnabled(V().EntryCount() > 0);
  refreshTrashWindowIfOpen();
  // While the form is open the warning about unsaved edits takes the place of the count, so that a
  // refresh coming from another thread does not wipe it.
  if (m.detailMode == 1) setVaultStatus("正在编辑：保存或取消前，列表点击会丢弃未保存的修改");
  else setVaultStatus(Format("共 %d 条  ·  选中即查看，行内可复制，点「编辑」修改", m.uiVaultCount));
}

// Builds the menu from the whole vault, ignoring the search text, so the numbers do not change
// while the user types. The total is the sum of the category counts: 3 and 2 give 5. The row for
// all categories comes first, and toggleCategoryMenu falls back to it as row 0.
std::vector<hxui::ListItem> categoryItems() {
  auto counts = categoryCounts(V().ListEntries(""));
  int total = 0;
  for (auto& [k, n] : counts) total += n;
  std::vector<hxui::ListItem> rows;
  hxui::ListItem all;
  all.Title = kAllCats;
  all.Badge = std::to_string(total);
  all.BadgeColor = hxui::ACCENT;
  rows.push_back(all);
  for (auto& [name, n] : counts) {
    hxui::ListItem it;
    it.Title = name;
    it.Badge = std::to_string(n);
    it.BadgeColor = catColor(name);
    rows.push_back(std::move(it));
  }
  return rows;
}

void refreshCategoryFilter() {
  if (!m.btnCat) return;
  auto counts = categoryCounts(V().ListEntries(""));
  // When the last entry of the chosen category is deleted or moved, the filter returns to all
  // categories; otherwise the list would stay empty under a category the menu no longer offers.
  // Callers run this before refreshList, which filters by m.catSelected.
  if (m.catSelected != kAllCats && !counts.count(m.catSelected)) m.catSelected = kAllCats;
  bool all = m.catSelected == kAllCats;
  m.btnCat->SetText(all ? std::string("筛选：全部 ▾") : "筛选：" + m.catSelected + " ▾");
  int look = all ? hxui::BtnGhost : hxui::BtnPrimary;
  // The button is restyled and repainted only when its look changes, as this runs on each refresh
  // of an unlocked vault.
  if (m.btnCat->variant != look) {
    m.btnCat->SetVariant(look);
    m.btnCat->Invalidate();
  }
}

// Harmless when the menu is already closed, so callers need not check first.
void hideCategoryMenu() {
  if (!m.catList || !m.catOpen) return;
  show(m.catList->Hwnd, false);
  m.catOpen = false;
}

// The rows are rebuilt at each opening, so the counts are current. Filling the list has to come
// before placing it, because the menu's height follows from the number of rows.
void toggleCategoryMenu() {
  if (!m.catList) return;
  if (m.catOpen) {
    hideCategoryMenu();
    return;
  }
  std::vector<hxui::ListItem> rows = categoryItems();
  m.catList->Reset(rows);
  int sel = -1;
  for (size_t i = 0; i < rows.size() && sel < 0; ++i)
    if (rows[i].Title == m.catSelected) sel = int(i);
  // A selected category without a row falls back to row 0, all categories.
  m.catList->Select(sel < 0 ? 0 : sel);
  PassLayout L = currentLayout();
  moveWinP(m.catList->Hwnd, L.catMenuX, L.catMenuY, L.catMenuW,
           catMenuHeight(int(rows.size()), m.catList->ItemHeight(), hxui::Scale(8)));
  // Raises the menu above its sibling controls, which it overlaps, without moving or resizing it.
  SetWindowPos(m.catList->Hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  m.catOpen = true;
  // The menu needs the focus for its OnKillFocus handler to close it when the user clicks
  // elsewhere.
  SetFocus(m.catList->Hwnd);
  auditState();
}

void onCategoryPick() {
  int i = m.catList->Selected();
  if (i < 0 || i >= m.catList->Count()) {
    hideCategoryMenu();
    return;
  }
  // The name is copied out before the menu closes and the refreshes run; it must not depend on the
  // list's rows any longer.
  std::string name = m.catList->ItemAt(i).Title;
  hideCategoryMenu();
  // Focus goes back to the button, since the list that held it is now hidden and would leave the
  // keyboard without a target.
  SetFocus(m.btnCat->Hwnd);
  // Picking the current category again just closes the menu and leaves the list and its status
  // line as they are.
  if (name == m.catSelected) return;
  m.catSelected = name;
  refreshCategoryFilter();
  refreshList();
}

void onListSel() {
  int i = m.entryList->Selected();
  if (i < 0 || i >= int(m.listEntries.size())) return;
  // A reference into m.listEntries, still used for the status line below, so nothing called in
  // between may rebuild that vector.
  const Entry& e = m.listEntries[size_t(i)];
  m.selectedID = e.ID;
  // Selecting a row leaves the edit form, which drops unsaved changes; the status line shown while
  // editing warns of this.
  m.detailMode = 0;
  m.viewPassShown = false;
  // The password of the newly selected entry starts hidden, so a timer still running from the
  // previous one has nothing left to hide.
  KillTimer(m.hwnd, kTimerReveal);
  updateDetailState();
  invalidate();
  setVaultStatus(Format("已选中 #%d「%s」· 行内可直接复制，点「编辑」修改", e.ID, e.Title));
  auditState();
}

// ---- pages ----

void showPage(bool unlocked, bool initialized) {
  std::vector<HWND> lockGroup = {m.editMaster->Box, m.btnSetup->Hwnd, m.btnUnlock->Hwnd};
  std::vector<HWND> listGroup = {m.editSearch->Box, m.btnCat->Hwnd,  m.entryList->Hwnd, m.btnAdd->Hwnd,
                                 m.btnExport->Hwnd, m.btnUndo->Hwnd, m.btnTrash->Hwnd,  m.btnLock->Hwnd};
  if (unlocked) {
    for (HWND h : lockGroup) show(h, false);
    for (HWND h : listGroup) show(h, true);
    m.detailMode = 0;
    m.viewPassShown = false;
    updateDetailState();
    hxui::AutoMainButton(m.hwnd);
    // Focus is set only in a visible window; when the window is shown at start, runWindow sets it
    // afterwards.
    if (IsWindowVisible(m.hwnd)) m.editSearch->Focus();
  } else {
    closeTrashWindow();
    hideCategoryMenu();
    for (HWND h : listGroup) show(h, false);
    for (HWND h : formGroup()) show(h, false);
    for (HWND h : viewGroup()) show(h, false);
    show(m.btnEmptyAdd->Hwnd, false);
    for (HWND h : lockGroup) show(h, true);
    // Exactly one of the two buttons is enabled: setting the password before a vault exists,
    // unlocking once it does.
    m.btnSetup->SetEnabled(!initialized);
    m.btnUnlock->SetEnabled(initialized);
    // Enter in the master box does what the one enabled button does.
    hxui::SetMainButton(m.hwnd, initialized ? m.btnUnlock->Hwnd : m.btnSetup->Hwnd);
    setLockStatus(initialized ? "请输入主密码解锁 · AI 控制可通过 /api/unlock 解锁"
                              : "首次使用：设置主密码后即可开始保存条目。主密码无法找回，请务必牢记");
    if (IsWindowVisible(m.hwnd)) m.editMaster->Focus();
  }
  invalidate();
  auditState();
}

// Brings the window in line with the vault in two steps. The page is switched when the locked or
// initialized state differs from what is shown, whatever the counter says; the list is rebuilt
// when the counter moved or forceList asks for it. With 7 recorded, a message that finds 7 does
// nothing and one that finds 8 rebuilds, so a burst of changes can end in a single rebuild.
void refreshUI(bool forceList) {
  bool unlocked = V().Unlocked(), initialized = V().Initialized();
  if (!m.uiPageReady || unlocked != m.uiShown || initialized != m.uiShownInit) {
    m.uiShown = unlocked;
    m.uiShownInit = initialized;
    m.uiPageReady = true;
    showPage(unlocked, initialized);
  }
  uint64_t epoch = V().Epoch();
  if (!forceList && epoch == m.uiLastEpoch) return;
  // Recorded before the rebuild: a change made by another thread meanwhile leaves the counter
  // ahead of this value, and its own message then triggers another pass.
  m.uiLastEpoch = epoch;
  if (unlocked) {
    refreshCategoryFilter();
    refreshList();
  }
}

// ---- actions ----

void doSetup() {
  std::string master = m.editMaster->Text();
  if (master.empty()) return setLockStatus("请先输入主密码");
  // A Status tests true when it holds an error, so the branch is the failure path. The typed
  // password stays in the box after a failure and is cleared after success.
  if (Status s = V().Setup(master)) return setLockStatus("设置失败：" + s.msg);
  // Reported separately because the master password is already set by now; repeating the setup is
  // not the remedy, unlocking is.
  if (Status s = V().Unlock(master)) return setLockStatus("已设置，但自动解锁失败：" + s.msg);
  m.editMaster->SetText("");
  refreshUI(true);
}

void doUnlock() {
  std::string master = m.editMaster->Text();
  if (master.empty()) return setLockStatus("请输入主密码");
  if (Status s = V().Unlock(master)) {
    // A wrong password gets its own text, so that a damaged or unreadable file is not mistaken for
    // a typing error.
    setLockStatus(s.badMaster ? std::string("主密码错误，请重试") : "解锁失败：" + s.msg);
    return;
  }
  m.editMaster->SetText("");
  // Selection and mode are reset before the refresh, so that the page opens with no entry
  // selected.
  m.selectedID = 0;
  m.detailMode = 0;
  refreshUI(true);
}

void doOpenTrash() {
  if (!V().Unlocked()) return setVaultStatus("密码库未解锁，无法查看最近删除");
  showTrashWindow();
}

// The vault is locked before the sessions are dropped and the page redrawn, so refreshUI already
// sees the locked state and shows the lock page at once.
void doLockButton() {
  V().Lock();
  dropSessions();
  m.selectedID = 0;
  m.detailMode = 0;
  refreshUI(true);
}

// ---- tray ----

void trayLock() {
  V().Lock();
  dropSessions();
  ShowWindow(m.hwnd, SW_HIDE);
}

namespace {
void onCommand(WPARAM wp, LPARAM lp);
}  // namespace

void showTrayMenu() {
  // The result is 0 when nothing was chosen. A choice goes through onCommand with a zero high
  // word, as a menu command would, because onCommand drops other codes for these ids.
  unsigned id = trayPopupMenu(m.hwnd, {{kCmdOpen, "打开主窗口"}, {kCmdTrayLock, "锁定"}, {0, ""}, {kCmdQuit, "退出"}});
  if (id) onCommand(MAKEWPARAM(id, 0), 0);
}

// 32 x 32: the accent square with corners rounded at 7.2 pixels and a white
// keyhole, used when the executable carries no icon.
HICON makeAppIcon() {
  // An icon resource with id 1 in the executable wins; the drawing below is the fallback.
  if (HICON own = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))) return own;
  std::vector<uint8_t> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // dx and dy measure how far a pixel lies beyond the inner square that reaches 6.5 from the
      // centre at 15.5; 51.84 is 7.2 squared. Pixel (2, 15) gives dx 7 and dy 0, 49 in total, and
      // is painted; the corner (2, 2) gives 98 and stays transparent. The shape thus spans pixels
      // 2 to 29.
      double dx = std::max(std::abs(x - 15.5) - 6.5, 0.0), dy = std::max(std::abs(y - 15.5) - 6.5, 0.0);
      uint8_t* p = &px[size_t(y * 32 + x) * 4];
      // A disc around (16, 12) joined to a slot below it. The hole is tested first, so it wins
      // over the square's colour.
      bool hole = (x - 16) * (x - 16) + (y - 12) * (y - 12) <= 20 || (x >= 14 && x <= 17 && y >= 15 && y <= 23);
      if (hole) p[0] = p[1] = p[2] = p[3] = 255;
      else if (dx * dx + dy * dy <= 51.84) p[0] = 255, p[1] = 92, p[2] = 124, p[3] = 255;
    }
  return hxui::DrawnIcon(px);
}

// ---- painting ----

void textIn(HDC dc, std::string_view t, int l, int tp, int r, int b, UINT fmt, COLORREF c, HFONT f) {
  hxui::Text(dc, t, hxui::rectT{l, tp, r, b}, fmt, c, f);
}

void drawGlyphBase(HDC dc, int x, int y) { hxui::FillRounded(dc, hxui::ACCENT, x, y, 48, 48, 12); }

// Both parts are centred on 24, the middle of the 48-pixel base: the 14-wide disc starts at 17,
// the 8-wide stem at 20.
void drawLockGlyph(HDC dc, int x, int y) {
  drawGlyphBase(dc, x, y);
  hxui::FillRounded(dc, hxui::TEXT, x + 17, y + 12, 14, 14, 7);
  hxui::FillRounded(dc, hxui::TEXT, x + 20, y + 21, 8, 15, 2);
}

void drawPlusGlyph(HDC dc, int x, int y) {
  drawGlyphBase(dc, x, y);
  // Two bars 22 long and 6 thick, both centred on 24 within the 48-pixel base.
  hxui::FillSolid(dc, hxui::TEXT, hxui::rectT{x + 13, y + 21, x + 35, y + 27});
  hxui::FillSolid(dc, hxui::TEXT, hxui::rectT{x + 21, y + 13, x + 27, y + 35});
}

// Paints what is not a child window: titles, cards, labels and texts. The right card has three
// states, checked in this order: the form, which may be open with no entry selected, then the
// empty hint, then the selected entry.
void paintUnlocked(HDC dc, const PassLayout& L) {
  hxui::DrawPanelTitle(dc, 24, 16, "禾岫密码库");
  textIn(dc, "本地加密 · 关闭窗口即锁定 · 列表永不显示密码", 24, L.subY, L.w - 24, L.subY + L.lineH, kOneLine,
         hxui::MUTED, hxui::FontSmall());
  // The left edge is derived from the text's width, so a longer count grows to the left and stays
  // inside the window.
  hxui::DrawBadge(dc, L.w - hxui::TextWidth(hxui::FontSmall(), m.countBadge) - 44, 18, m.countBadge, hxui::ACCENT);
  hxui::DrawCard(dc, L.leftX, L.leftY, L.leftW, L.leftH, 12);
  hxui::DrawLabel(dc, L.leftX + 16, L.leftY + 12, "条目列表", hxui::TEXT);
  hxui::DrawCard(dc, L.rightX, L.rightY, L.rightW, L.rightH, 12);
  hxui::DrawLabel(dc, L.rightX + 16, L.rightY + 8, "条目详情", hxui::TEXT);
  textIn(dc, "密码仅存本机加密库", L.rightX + 16, L.rightY + 8, L.rightX + L.rightW - 16, L.rightY + 8 + L.lineH,
         hxui::DTRight | kOneLine, hxui::MUTED, hxui::FontSmall());
  if (m.detailMode == 1) {
    // labelY is the distance from a label up to its field, so it is subtracted from the field's
    // top.
    int up = L.labelY;
    hxui::DrawLabel(dc, L.fieldX, L.nameY - up, "名称", hxui::MUTED);
    hxui::DrawLabel(dc, L.fieldX, L.userY - up, "用户名", hxui::MUTED);
    hxui::DrawLabel(dc, L.field2X, L.passY - up, "密码", hxui::MUTED);
    hxui::DrawLabel(dc, L.fieldX, L.urlY - up, "网址", hxui::MUTED);
    hxui::DrawLabel(dc, L.catX, L.catY - up, kCategoryLabel, hxui::MUTED);
    hxui::DrawLabel(dc, L.fieldX, L.noteY - up, "备注", hxui::MUTED);
  } else if (m.selectedID == 0) {
    drawPlusGlyph(dc, L.rightX + (L.rightW - 48) / 2, L.emptyBtnY - 84);
    textIn(dc, m.uiVaultCount ? "在左侧选择条目查看详情" : "还没有密码条目，点下方按钮创建", L.rightX + 16,
           L.emptyBtnY - 28, L.rightX + L.rightW - 16, L.emptyBtnY - 28 + L.lineH, hxui::DTCenter | kOneLine,
           hxui::MUTED, hxui::FontSmall());
  } else {
    drawEntryDetail(dc, L);
  }
  textIn(dc, m.vaultStatus, 24, L.vaultStatusY, L.w - 24, L.vaultStatusY + L.lineH, kOneLine, m.vaultStatusColor,
         hxui::FontSmall());
}

void paintLocked(HDC dc, const PassLayout& L) {
  hxui::DrawCard(dc, L.cardX, L.cardY, L.cardW, L.cardH, 16);
  drawLockGlyph(dc, L.glyphX, L.glyphY);
  int titleTop = L.cardY + 88;
  textIn(dc, "禾岫密码库", L.cardX, titleTop, L.cardX + L.cardW, titleTop + L.titleBoxH,
         hxui::DTCenter | hxui::DTVCenter | hxui::DTSingle | hxui::DTNoPrefix, hxui::TEXT, hxui::FontTitle());
  // The subtitle is placed from the title box's height, so a taller title font pushes it down
  // rather than overlapping it.
  int subTop = titleTop + L.titleBoxH + hxui::Scale(4);
  textIn(dc, "本地加密密码库 · 数据仅存本机", L.cardX, subTop, L.cardX + L.cardW, subTop + L.lineH,
         hxui::DTCenter | hxui::DTVCenter | hxui::DTSingle | hxui::DTNoPrefix, hxui::MUTED, hxui::FontSmall());
  hxui::DrawLabel(dc, L.masterX, L.masterY - L.labelY, "主密码", hxui::MUTED);
  // This line may wrap, unlike the vault page's, because the first-use text and error messages can
  // be longer than the card is wide.
  textIn(dc, m.lockStatus, L.cardX + 32, L.lockStatusY, L.cardX + L.cardW - 32, L.lockStatusY + L.lockStatusH,
         hxui::DTCenter | hxui::DTWordBreak | hxui::DTNoPrefix, m.lockStatusColor, hxui::FontSmall());
}

// Draws into a memory bitmap and copies it over in one go, so half-drawn states do not show. Begin
// and end run even for an empty client area, as Windows keeps sending WM_PAINT until the region is
// validated.
void paintMain(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  if (rc.W() > 0 && rc.H() > 0) {
    PassLayout L = layoutFor(rc.W(), rc.H());
    hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
    hxui::FillSolid(mem.DC, hxui::BG, hxui::Rect(0, 0, rc.W(), rc.H()));
    // Follows the page the controls were switched to, not the vault's present state: another
    // thread may have locked the vault already, and the painting must match the visible controls
    // until refreshUI has run.
    if (m.uiShown) paintUnlocked(mem.DC, L);
    else paintLocked(mem.DC, L);
    mem.BlitTo(pass.dc, 0, 0);
    mem.Free();
  }
  hxui::EndPaintB(hwnd, pass);
}

// ---- controls and layout ----

void layoutPass() {
  // Size messages arrive while the window is still being created, before m.hwnd and the controls
  // exist.
  if (!m.hwnd || !m.btnAdd) return;
  hxui::rectT rc = hxui::clientRect(m.hwnd);
  if (rc.W() <= 0 || rc.H() <= 0) return;
  PassLayout L = layoutFor(rc.W(), rc.H());
  // Hidden controls are moved as well, so switching the page or the detail mode needs no new
  // layout.
  moveEdit(m.editMaster, L.masterX, L.masterY, L.masterW, L.masterH);
  moveWinP(m.btnUnlock->Hwnd, L.unlockX, L.unlockY, L.unlockW, L.unlockH);
  moveWinP(m.btnSetup->Hwnd, L.setupX, L.unlockY, L.setupW, L.unlockH);
  moveEdit(m.editSearch, L.searchX, L.searchY, L.searchW, L.searchH);
  moveWinP(m.btnCat->Hwnd, L.catBtnX, L.catBtnY, L.catBtnW, L.catBtnH);
  moveWinP(m.catList->Hwnd, L.catMenuX, L.catMenuY, L.catMenuW,
           catMenuHeight(m.catList->Count(), m.catList->ItemHeight(), hxui::Scale(8)));
  moveWinP(m.entryList->Hwnd, L.listX, L.listY, L.listW, L.listH);
  moveEdit(m.editTitle, L.fieldX, L.nameY, L.fieldW, L.editH);
  moveEdit(m.editUser, L.fieldX, L.userY, L.field2W, L.editH);
  moveEdit(m.editPass, L.field2X, L.passY, L.field2W, L.editH);
  moveEdit(m.editURL, L.fieldX, L.urlY, L.urlW, L.editH);
  moveEdit(m.editCat, L.catX, L.catY, L.catW, L.editH);
  moveEdit(m.editNote, L.fieldX, L.noteY, L.fieldW, L.noteH);
  moveWinP(m.btnSaveEntry->Hwnd, L.saveEntryX, L.cardBtnY, L.saveEntryW, L.cardBtnH);
  moveWinP(m.btnCancelEntry->Hwnd, L.cancelEntryX, L.cardBtnY, L.cancelEntryW, L.cardBtnH);
  moveWinP(m.btnEditEntry->Hwnd, L.editEntryX, L.cardBtnY, L.editEntryW, L.cardBtnH);
  moveWinP(m.btnDelEntry->Hwnd, L.delEntryX, L.cardBtnY, L.delEntryW, L.cardBtnH);
  moveWinP(m.btnCopyUser->Hwnd, L.userCopyX, L.viewUserY + 4, L.smallBtnW, L.smallBtnH);
  moveWinP(m.btnShowPass->Hwnd, L.passShowX, L.viewPassY + 4, L.smallBtnW, L.smallBtnH);
  moveWinP(m.btnCopyPass->Hwnd, L.passCopyX, L.viewPassY + 4, L.smallBtnW, L.smallBtnH);
  moveWinP(m.btnOpenURL->Hwnd, L.urlOpenX, L.viewUrlY + 4, L.smallBtnW, L.smallBtnH);
  moveWinP(m.btnCopyURL->Hwnd, L.urlCopyX, L.viewUrlY + 4, L.smallBtnW, L.smallBtnH);
  moveWinP(m.btnEmptyAdd->Hwnd, L.emptyBtnX, L.emptyBtnY, L.emptyBtnW, L.emptyBtnH);
  moveWinP(m.btnAdd->Hwnd, L.newX, L.btnY, L.newW, L.btnH);
  moveWinP(m.btnExport->Hwnd, L.exportX, L.btnY, L.exportW, L.btnH);
  moveWinP(m.btnUndo->Hwnd, L.undoX, L.btnY, L.undoW, L.btnH);
  moveWinP(m.btnTrash->Hwnd, L.trashX, L.btnY, L.trashW, L.btnH);
  moveWinP(m.btnLock->Hwnd, L.lockX, L.btnY, 80, L.btnH);
}

// Must run once, after m.hwnd is set and before the first refreshUI, which uses these pointers
// without checking them. The positions come from the default client size; layoutPass at the end
// corrects them to the real one.
void createControls(HINSTANCE inst) {
  HWND w = m.hwnd;
  PassLayout L = layoutFor(kClientW, kClientH);
  auto edit = [&](int x, int y, int width, int h, const char* ph, bool pass = false, bool multi = false) {
    hxui::EditOptions o;
    o.Placeholder = ph;
    o.Password = pass;
    o.Multiline = multi;
    return hxui::NewEdit(w, inst, x, y, width, h, o);
  };
  auto button = [&](int x, int y, int width, const char* text, int look, std::function<void()> f,
                    COLORREF surface = hxui::CARD) {
    // The height is passed as 0 here; layoutPass gives the button its real height.
    Button* b = hxui::NewButton(w, inst, x, y, width, 0, text, look, std::move(f));
    // Surface is the colour behind the button: the card colour by default, the window background
    // for the row of buttons created with BG.
    b->Surface = surface;
    return b;
  };
  constexpr int P = hxui::BtnPrimary, G = hxui::BtnGhost, D = hxui::BtnDanger;
  m.editMaster = edit(L.masterX, L.masterY, L.masterW, L.masterH, "输入主密码", true);
  m.btnUnlock = button(L.unlockX, L.unlockY, L.unlockW, "解锁", P, doUnlock);
  m.btnSetup = button(L.setupX, L.unlockY, L.setupW, "设置主密码(首次)", G, doSetup);
  hxui::EditOptions so;
  so.Placeholder = "搜索名称 / 用户名 / 网址 / 分类…";
  // The list is filtered again on each change of the search text, without a separate search
  // command.
  so.OnChange = refreshList;
  m.editSearch = hxui::NewEdit(w, inst, L.searchX, L.searchY, L.searchW, L.searchH, so);
  m.btnCat = button(L.catBtnX, L.catBtnY, L.catBtnW, "筛选：全部 ▾", G, toggleCategoryMenu);
  m.entryList = hxui::NewList(w, inst, L.listX, L.listY, L.listW, L.listH, kEntryListID);
  m.entryList->SetEmpty("还没有密码条目", "点「新增」创建第一条密码");
  m.entryList->OnEmptyClick = startNewEntry;
  m.editTitle = edit(L.fieldX, L.nameY, L.fieldW, L.editH, "条目名称");
  m.editUser = edit(L.fieldX, L.userY, L.field2W, L.editH, "登录用户名");
  m.editPass = edit(L.field2X, L.passY, L.field2W, L.editH, "密码", true);
  m.editURL = edit(L.fieldX, L.urlY, L.urlW, L.editH, "https://…");
  m.editCat = edit(L.catX, L.catY, L.catW, L.editH, kCategoryHint);
  m.editNote = edit(L.fieldX, L.noteY, L.fieldW, L.noteH, "备注（可多行）", false, true);
  m.btnSaveEntry = button(L.saveEntryX, L.cardBtnY, L.saveEntryW, "保存", P, doSaveEntry);
  m.btnCancelEntry = button(L.cancelEntryX, L.cardBtnY, L.cancelEntryW, "取消", G, cancelEdit);
  hxui::SetCancelButton(w, m.btnCancelEntry->Hwnd);  // Esc leaves the form while it shows
  m.btnEditEntry = button(L.editEntryX, L.cardBtnY, L.editEntryW, "编辑", P, startEditEntry);
  m.btnDelEntry = button(L.delEntryX, L.cardBtnY, L.delEntryW, "删除", D, doDeleteEntry);
  m.btnCopyUser =
      button(L.userCopyX, L.viewUserY + 4, L.smallBtnW, "复制", G, [] { doCopy(&Entry::Username, "用户名", false); });
  m.btnShowPass = button(L.passShowX, L.viewPassY + 4, L.smallBtnW, "显示", G, doTogglePass);
  m.btnCopyPass =
      button(L.passCopyX, L.viewPassY + 4, L.smallBtnW, "复制", G, [] { doCopy(&Entry::Password, "密码", true); });
  m.btnOpenURL = button(L.urlOpenX, L.viewUrlY + 4, L.smallBtnW, "打开", G, doOpenURL);
  m.btnCopyURL = button(L.urlCopyX, L.viewUrlY + 4, L.smallBtnW, "复制", G, [] { doCopy(&Entry::URL, "网址", false); });
  m.btnEmptyAdd = button(L.emptyBtnX, L.emptyBtnY, L.emptyBtnW, "新增第一条密码", P, startNewEntry);
  m.btnAdd = button(L.newX, L.btnY, L.newW, "新增", G, startNewEntry, hxui::BG);
  m.btnExport = button(L.exportX, L.btnY, L.exportW, "导出 Excel", G, doExport, hxui::BG);
  m.btnUndo = button(L.undoX, L.btnY, L.undoW, "撤销删除", G, doUndoDelete, hxui::BG);
  m.btnTrash = button(L.trashX, L.btnY, L.trashW, "最近删除", G, doOpenTrash, hxui::BG);
  m.btnLock = button(L.lockX, L.btnY, 80, "锁定", G, doLockButton, hxui::BG);
  m.catList = hxui::NewList(w, inst, L.catMenuX, L.catMenuY, L.catMenuW, 40, kCatListID);
  m.catList->Surface = hxui::CARDHover;
  m.catList->Border = true;
  m.catList->SetEmpty("暂无分类", "");
  // When the focus moves to the category button the menu stays open, so that the button's own
  // toggle closes it. Closing it here would make that same click open it again.
  m.catList->OnKillFocus = [] {
    if (m.catOpen && GetFocus() != m.btnCat->Hwnd) hideCategoryMenu();
  };
  show(m.catList->Hwnd, false);
  // The menu opens over the entry list and the detail controls; clipping the
  // siblings keeps their repaints from drawing over it.
  for (HWND h : {m.entryList->Hwnd, m.catList->Hwnd, m.btnCat->Hwnd})
    SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_CLIPSIBLINGS);
  layoutPass();
}

namespace {

// Takes list notifications, tray menu choices and commands sent by id. The lists come first
// because they carry a non-zero code; whatever else has one is a control notification and is
// ignored.
void onCommand(WPARAM wp, LPARAM) {
  WORD id = LOWORD(wp), code = HIWORD(wp);
  if (code == hxui::ListSelChanged && id == kEntryListID) return onListSel();
  if (code == hxui::ListSelChanged && id == kCatListID) return onCategoryPick();
  if (code != 0) return;
  switch (id) {
    // These three are not tied to a button, so they work while the window is hidden in the tray.
    case kCmdOpen: return hx::showMainWindow(m.hwnd);
    case kCmdTrayLock: return trayLock();
    // Quitting destroys the window directly, since WM_CLOSE would just hide it; WM_DESTROY then
    // ends the message loop.
    case kCmdQuit: DestroyWindow(m.hwnd); return;
  }
  // The buttons' own actions, pressed by id; a hidden button presses nothing,
  // as a person could not reach it either.
  struct Act {
    unsigned id;
    // A pointer to the member rather than to the button: the static table is built once, and the
    // button is looked up in m at each command.
    Button* Main::*btn;
    std::function<void()> fn;
  };
  static const Act acts[] = {
      {kCmdUnlock, &Main::btnUnlock, doUnlock},
      {kCmdSetup, &Main::btnSetup, doSetup},
      {kCmdNew, &Main::btnAdd, startNewEntry},
      {kCmdEdit, &Main::btnEditEntry, startEditEntry},
      {kCmdCancel, &Main::btnCancelEntry, cancelEdit},
      {kCmdSave, &Main::btnSaveEntry, doSaveEntry},
      {kCmdDelete, &Main::btnDelEntry, doDeleteEntry},
      {kCmdUndo, &Main::btnUndo, doUndoDelete},
      {kCmdTrash, &Main::btnTrash, doOpenTrash},
      {kCmdCopyUser, &Main::btnCopyUser, [] { doCopy(&Entry::Username, "用户名", false); }},
      {kCmdCopyPass, &Main::btnCopyPass, [] { doCopy(&Entry::Password, "密码", true); }},
      {kCmdCopyURL, &Main::btnCopyURL, [] { doCopy(&Entry::URL, "网址", false); }},
      {kCmdTogglePass, &Main::btnShowPass, doTogglePass},
      {kCmdOpenURL, &Main::btnOpenURL, doOpenURL},
      {kCmdExport, &Main::btnExport, doExport},
      {kCmdLock, &Main::btnLock, doLockButton},
      {kCmdCategoryMenu, &Main::btnCat, toggleCategoryMenu},
  };
  for (const Act& a : acts) {
    Button* b = m.*(a.btn);
    // IsWindowVisible also looks at the parents, so with the main window hidden none of these
    // commands runs. A disabled button blocks its command in the same way.
    if (a.id == id && b && IsWindowVisible(b->Hwnd) && b->isEnabled()) return a.fn();
  }
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; hxui::CardControlColors(msg, wp, &r)) return r;
  switch (msg) {
    case WM_DESTROY:
      logInfo("收到 WM_DESTROY：退出程序");
      // The tray icon is removed while the window it reports to still exists; otherwise it could
      // linger in the notification area.
      m.tray.remove();
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // A minimized window has no client area worth laying out; the controls keep their places for
      // the restore.
      if (wp == SIZE_MINIMIZED) return 0;
      layoutPass();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: paintMain(hwnd); return 0;
    // Closing locks and hides but does not end the program. The message must not reach
    // DefWindowProcW, which would destroy the window.
    case WM_CLOSE:
      logInfo("收到 WM_CLOSE：锁定并隐藏到托盘");
      V().Lock();
      dropSessions();
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    // Claims the background as erased, because paintMain covers all of it.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: hxui::SetMinTrack(lp, kMinW, kMinH); return 0;
    case WM_COMMAND: onCommand(wp, lp); return 0;
    case WM_TIMER:
      if (hxui::HandleTimer(hwnd, msg, wp, lp)) return 0;
      if (wp == kTimerReveal) {
        // A window timer repeats until it is killed, and the password is to be hidden once.
        KillTimer(hwnd, kTimerReveal);
        hideViewPass();
      }
      return 0;
    // A plain refresh rebuilds the list regardless; one marked kRefreshIfChanged does so only if
    // the counter moved since the last rebuild.
    case kMsgRefresh: refreshUI(wp != kRefreshIfChanged); return 0;
    case kTrayMsg:
      switch (UINT(LOWORD(lp))) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: hx::showMainWindow(hwnd); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return 0;
    default:
      if (m.tray.readdOn(msg)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace
}  // namespace mainwin

using namespace mainwin;

// Each member left unset gets the system dialog on its own, so a caller may replace just one of
// the two.
void setWindowDialogs(WindowDialogs d) {
  m.dialogs.messageBox = d.messageBox ? d.messageBox : systemMessageBox;
  m.dialogs.savePath = d.savePath ? d.savePath : askSavePath;
}

// What the recently-deleted window asks of the main window.
HWND mainWindow() { return m.hwnd; }
HICON mainAppIcon() { return m.appIcon; }
Vault* windowVault() { return m.deps.vault; }
void mainSetVaultStatus(std::string_view text) { setVaultStatus(text); }
// Filter first, then list, as in refreshUI: refreshList filters by the category the first call may
// have reset. The counter is not recorded here, so a later posted message can rebuild the list
// once more.
void mainRefreshAfterRestore() {
  refreshCategoryFilter();
  refreshList();
}
COLORREF categoryColour(std::string_view cat) { return catColor(cat); }

// Builds the window and runs its message loop, returning when the loop ends. The order matters:
// the dependencies come first because V() reads them, the controls before the first refresh, and
// the handle is published to other threads last.
void runWindow(int, bool noHTTP, bool hidden, WindowDeps d) {
  m.deps = d;
  // Fills in the dialogs still missing and keeps one that was set before.
  if (!m.dialogs.messageBox || !m.dialogs.savePath) setWindowDialogs(m.dialogs);
  // Has to precede the first window and measurement, or Windows would scale the result itself.
  SetProcessDPIAware();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  m.appIcon = makeAppIcon();
  auto [big, small] = winIconPair(m.appIcon);
  static const std::wstring cls = Widen(ids::hxPass.windowClass);
  registerWindowClass({cls.c_str(), wndProc, big, small, CS_HREDRAW | CS_VREDRAW});
  m.hwnd = createSizedWindow(cls.c_str(), "禾岫密码库", kMainStyle, kClientW, kClientH);
  if (!m.hwnd) FatalLine("主窗口创建失败（RegisterClass/CreateWindowExW）");
  enableDarkTitleBar(m.hwnd);
  winIconApply(m.hwnd, big, small);
  createControls(inst);
  m.tray.add(m.hwnd, kTrayMsg, m.appIcon, "禾岫密码库");
  refreshUI(true);
  // Set after refreshUI, because showPage writes its own text into the same line.
  if (noHTTP) setLockStatus("HTTP AI 控制通道已关闭（--no-http）｜ 禾岫密码库已启动");
  // From here on other threads can post; by now the controls exist and the first page is set up,
  // so a refresh finds what it needs.
  m.live.store(m.hwnd);
  if (!hidden) {
    ShowWindow(m.hwnd, SW_SHOW);
    SetForegroundWindow(m.hwnd);
    if (m.uiShown) m.editSearch->Focus();
    else m.editMaster->Focus();
  }
  if (hxui::AuditEnabled()) hxui::auditHost(m.hwnd, true);
  runMessageLoop();
  // Later changes find no window and are not posted to a destroyed handle.
  m.live.store(nullptr);
}

// Callable from other threads: it reads just the published handle and posts, leaving the rest of m
// to the window's thread.
void refreshMainWindow() {
  if (HWND w = mainwin::m.live.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void vaultChanged() {
  // Posting does not wait for the window's thread, so the vault call that reports the change is
  // not held up by a redraw. If the window made the change itself and refreshUI has already
  // recorded the counter, this message finds nothing new and the list is not rebuilt twice.
  if (HWND w = mainwin::m.live.load()) PostMessageW(w, kMsgRefresh, kRefreshIfChanged, 0);
}

}  // namespace hx::pass
