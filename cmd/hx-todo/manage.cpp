// The manage window (the open to-dos, then the completed ones; a form to add
// or change one; complete, delete with a confirmation, undo and the trash)
// and the trash window "最近删除". Every outcome goes to one hint line,
// which is also written to the log so a script can follow the window.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "app.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/frame_proc.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/select.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "remind/win/confirm_delete.h"

namespace hx::todo {

namespace {

using namespace hxui;

constexpr int kListID = 2101, kTrashListID = 2151;
// Fires ten seconds after a deletion to put the deletion line back; manageProc passes other timers
// to HandleTimer.
constexpr UINT_PTR kTimerDeleted = 2;
// The order is that of the choices in createManageWindow (高, 中, 低, 无): an index of the select is
// used directly here, so both must change together.
const char* const kPrios[] = {"high", "mid", "low", "none"};
constexpr char kDeletedHint[] = "已删除「%s」· 可在「最近删除」中恢复（保留 7 天）";

// Process-wide: the manager window's state (one window of the process; its window
// procedure, a system callback, reaches it here); UI thread only.
struct ManageWin {
  HWND hwnd = nullptr;
  List* list = nullptr;
  Edit *title = nullptr, *due = nullptr;
  Select* prio = nullptr;
  Button *add = nullptr, *toggle = nullptr, *save = nullptr, *del = nullptr, *undo = nullptr, *trash = nullptr;
  // One id per list row, in row order: row n of the list is the to-do rowIDs[n]. reloadManageList
  // fills both together.
  std::vector<int64_t> rowIDs;
  std::string hint;
  COLORREF hintColor = MUTED;
  int64_t open = 0, today = 0, overdue = 0;
  // Title of the last deletion made here, for the timer's hint; manageUndo empties it.
  std::string deletedTitle;
} mw;

// Process-wide: the trash window's state, reached as the manager's; UI thread only.
struct TrashWin {
  HWND hwnd = nullptr;
  List* list = nullptr;
  Button* restore = nullptr;
  std::string hint;
  bool hintErr = false;
} tw;

HFONT body17() { return FontAt(-17, 400, kFaceUI); }

// Unknown or empty text gives 3, the place of "none", so the result is always a valid index into
// kPrios.
int prioIndex(const std::string& p) {
  for (int i = 0; i < 3; i++)
    if (p == kPrios[i]) return i;
  return 3;
}

// Empty and "none" give no badge; text outside the four known words gives a muted "无".
void badgeOf(const std::string& p, ListItem* it) {
  if (p == "high") it->Badge = "高", it->BadgeColor = RED;
  else if (p == "mid") it->Badge = "中", it->BadgeColor = AMBER;
  else if (p == "low") it->Badge = "低", it->BadgeColor = MUTED;
  else if (!p.empty() && p != "none") it->Badge = "无", it->BadgeColor = MUTED;
}

std::pair<std::string, COLORREF> todoSub(const Todo& t, const std::string& today) {
  std::string s = t.Due.empty() ? "无到期日" : "到期 " + t.Due;
  if (t.Today) s += " · 今天";
  // Compared as text, which is date order only while year, month and day are zero-padded: 09 sorts
  // before 10, where a bare 9 would not. A to-do due today is not yet overdue, and a completed one
  // is not marked at all.
  if (!t.Done && !t.Due.empty() && t.Due < today) return {s + "（已逾期）", RED};
  return {s, 0};
}

void setHint(const std::string& text, COLORREF color) {
  mw.hint = text;
  mw.hintColor = color;
  logInfo("UI: 管理窗提示：%s", text);
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void setTrashHint(const std::string& text, bool err) {
  tw.hint = text;
  tw.hintErr = err;
  logInfo("UI: 最近删除提示：%s", text);
  if (tw.hwnd) InvalidateRect(tw.hwnd, nullptr, FALSE);
}

// The selected row's item; false when there is none or it is gone.
bool selectedItem(Todo* t, int64_t* id = nullptr) {
  int sel = mw.list ? mw.list->Selected() : -1;
  if (sel < 0 || sel >= int(mw.rowIDs.size())) return false;
  if (id) *id = mw.rowIDs[sel];
  // Looked up by id, as the control channel can delete the to-do between two reloads of the list;
  // the caller then gets false, as if nothing were chosen.
  return app().store->Find(mw.rowIDs[sel], t);
}

// "完成" and "保存修改" act on the chosen to-do: without one they are greyed
// and take no press.
void syncToggleBtn() {
  Todo t;
  bool chosen = selectedItem(&t);
  mw.toggle->SetText(chosen && t.Done ? "恢复" : "完成");
  mw.toggle->SetEnabled(chosen);
  mw.save->SetEnabled(chosen);
}

// Deleting needs a chosen to-do: without one the button is greyed and takes
// no press.
void syncDeleteBtn() {
  Todo t;
  mw.del->SetEnabled(selectedItem(&t));
}

void closeDrop() {
  if (mw.prio->expanded) mw.prio->Collapse();
}

void refreshTrashList() {
  if (!tw.list) return;
  const Clock& c = app().store->clock();
  std::string today = app().store->Today();
  std::vector<ListItem> rows;
  // Rows keep the store's order unfiltered, because trashRestore hands the row number straight to
  // RestoreTrash.
  for (const TrashEntry& e : app().store->TrashList()) {
    ListItem it;
    it.Title = e.Item.Title;
    // e.Index counts from 0, so a to-do deleted from index 2 reads "原第 3 位".
    it.Sub =
        Format("%s · 删除于 %s · 原第 %d 位", todoSub(e.Item, today).first, dateHMOf(c, e.DeletedTime), e.Index + 1);
    if (std::string n(TrimSpace(e.Item.Note)); !n.empty()) it.Sub += " · " + e.Item.Note;
    badgeOf(e.Item.Priority, &it);
    rows.push_back(it);
  }
  tw.list->Reset(rows);
  tw.restore->SetEnabled(tw.list->Selected() >= 0);
}

void refreshTrashWindowIfOpen() {
  // A hidden window is skipped: openTrashWindow fills the list anew before showing it.
  if (tw.hwnd && IsWindowVisible(tw.hwnd)) refreshTrashList();
}

void fillEditFromSelection() {
  Todo t;
  // Without a usable selection the form keeps what was typed, so a half-written title survives.
  if (!selectedItem(&t)) return;
  mw.title->SetText(t.Title);
  closeDrop();
  mw.prio->SetIndex(prioIndex(t.Priority));
  mw.due->SetText(t.Due);
  syncToggleBtn();
}

void manageAdd() {
  std::string title(TrimSpace(mw.title->Text()));
  if (title.empty()) return setHint("标题不能为空", RED);
  std::string due(TrimSpace(mw.due->Text()));
  if (std::string e = validDue(due); !e.empty()) return setHint(e, RED);
  closeDrop();
  Todo t;
  // Failures up to and including this one return before the fields are cleared, so the input stays
  // for correction; the chosen priority is kept even after success.
  if (std::string e = app().store->Add(title, "", kPrios[mw.prio->SelIndex()], due, false, {}, &t); !e.empty())
    return setHint("添加失败：" + e, RED);
  mw.title->SetText("");
  mw.due->SetText("");
  reloadManageList();
  setHint("已添加：" + t.Title, ACCENT);
  // The next to-do is typed straight away, wherever Enter was pressed.
  FocusControl(mw.title->Box);
}

void manageToggle() {
  Todo t;
  int64_t id = 0;
  if (!selectedItem(&t, &id)) return setHint("请先在列表中选中一条待办", RED);
  // Reuses t: after the call it holds the to-do as toggled, so the hint below names the new state.
  if (std::string e = app().store->Toggle(id, &t); !e.empty()) return setHint("操作失败：" + e, RED);
  reloadManageList();
  setHint((t.Done ? "已完成：" : "已恢复：") + t.Title, ACCENT);
}

void manageSave() {
  Todo t;
  int64_t id = 0;
  if (!selectedItem(&t, &id)) return setHint("请先在列表中选中一条待办", RED);
  std::string title(TrimSpace(mw.title->Text())), due(TrimSpace(mw.due->Text()));
  if (std::string e = validDue(due); !e.empty()) return setHint(e, RED);
  TodoPatch p;
  // A blank title is left out of the patch and the old one stays, while a blank due is sent below
  // as an empty date. Note, tags and done state are not in the patch.
  if (!title.empty()) p.Title = title;
  p.Priority = kPrios[mw.prio->SelIndex()];
  p.Due = due;
  if (std::string e = app().store->Update(id, p, &t); !e.empty()) return setHint("保存失败：" + e, RED);
  reloadManageList();
  setHint("已保存修改：" + t.Title, ACCENT);
}

void manageDelete() {
  int sel = mw.list->Selected();
  if (sel < 0 || sel >= int(mw.rowIDs.size())) return setHint("请先在列表中选中一条待办", RED);
  Todo t;
  // Taken before the question is asked: a reload while it stands may renumber the rows, but the id
  // still means the to-do named in it.
  int64_t id = mw.rowIDs[sel];
  if (!app().store->Find(id, &t)) return setHint("待办不存在", RED);
  if (!remind::ui::confirmDelete(mw.hwnd, "确定删除待办「" + t.Title + "」吗？"))
    return setHint("已取消删除：" + t.Title, ACCENT);
  if (std::string e = app().store->SoftDelete(id, &t, nullptr); !e.empty()) return setHint("删除失败：" + e, RED);
  closeDrop();
  mw.title->SetText("");
  mw.due->SetText("");
  reloadManageList();
  mw.deletedTitle = t.Title;
  mw.undo->SetEnabled(true);
  KillTimer(mw.hwnd, kTimerDeleted);
  // Each deletion starts the ten seconds afresh, so after two in quick succession the hint returns
  // once, with the later title.
  SetTimer(mw.hwnd, kTimerDeleted, 10000, nullptr);
  setHint(Format(kDeletedHint, t.Title), ACCENT);
}

void manageUndo() {
  Todo t;
  bool atEnd = false;
  if (std::string e = app().store->UndoDelete(&t, &atEnd); !e.empty()) return setHint("撤销失败：" + e, RED);
  // KillTimer does not take back a WM_TIMER already queued; the cleared title makes manageProc set
  // no hint for such a late one.
  KillTimer(mw.hwnd, kTimerDeleted);
  mw.deletedTitle.clear();
  reloadManageList();
  setHint(atEnd ? "原位置已被占用，已恢复到列表末尾" : "已恢复「" + t.Title + "」到原位置 · 已落盘", ACCENT);
}

void openTrashWindow() {
  if (!tw.hwnd) return setHint("最近删除窗口未就绪", RED);
  tw.hint.clear();
  tw.hintErr = false;
  refreshTrashList();
  ShowWindow(tw.hwnd, SW_SHOW);
  enableDarkTitleBar(tw.hwnd);
  SetForegroundWindow(tw.hwnd);
  InvalidateRect(tw.hwnd, nullptr, FALSE);
}

void trashRestore() {
  int sel = tw.list->Selected();
  if (sel < 0 || sel >= int(app().store->TrashList().size())) return setTrashHint("请先在清单中选择一条删除记录", true);
  Todo t;
  bool atEnd = false;
  if (std::string e = app().store->RestoreTrash(sel, &t, &atEnd); !e.empty())
    return setTrashHint("恢复失败：" + e, true);
  if (atEnd) {
    setTrashHint("原位置已被占用，已恢复到列表末尾", false);
    setHint("已恢复「" + t.Title + "」到列表末尾", ACCENT);
  } else {
    setTrashHint("已恢复「" + t.Title + "」到原位置", false);
    setHint("已恢复「" + t.Title + "」", ACCENT);
  }
  mw.undo->SetEnabled(app().store->HasUndo());
  // Also refills the trash list, through refreshTrashWindowIfOpen, as the trash window is visible
  // when its button is pressed.
  reloadManageList();
  InvalidateRect(tw.hwnd, nullptr, FALSE);
}

void paintManage(HWND hwnd) {
  // Drawn into a memory bitmap and copied in one go, so no half-painted frame shows; 760 by 580 is
  // the client size createManageWindow asks for.
  PaintPass pass = BeginPaintB(hwnd);
  MemDC mem = NewMemDC(pass.dc, 760, 580);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, 760, 580));
  DrawPanelTitle(dc, 20, 16, "禾岫宠物待办");
  int right = 740;
  struct B {
    std::string label;
    COLORREF c;
  } badges[] = {{Format("逾期 %d", mw.overdue), RED},
                {Format("今天 %d", mw.today), GREEN},
                {Format("未完成 %d", mw.open), ACCENT}};
  // Laid out from the right edge leftwards, so the first entry stands rightmost. For a label 50
  // wide the badge starts at 740 - 50 - 20 = 670, and right becomes 740 - 50 - 30 = 660 for the
  // next one, a gap of 10.
  for (const B& b : badges) {
    int w = TextWidth(body17(), b.label);
    DrawBadge(dc, right - w - 20, 22, b.label, b.c);
    right = right - w - 30;
  }
  DrawCard(dc, 20, 60, 720, 330, 10);
  DrawCard(dc, 20, 402, 720, 92, 10);
  DrawLabel(dc, 36, 416, "标题", MUTED);
  DrawLabel(dc, 330, 416, "优先级", MUTED);
  DrawLabel(dc, 438, 416, "到期", MUTED);
  if (!mw.hint.empty()) DrawHint(dc, 20, 546, mw.hint, mw.hintColor);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK manageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const FrameRules rules{.paint = paintManage, .hideOnClose = true, .quitOnDestroy = false, .escCloses = true};
  // The shared frame handling goes first and ends the message when it took it; closing hides the
  // window, so the controls and mw stay valid for the next showManage.
  if (LRESULT r; FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == ListSelChanged) {
        fillEditFromSelection();
        syncDeleteBtn();
      }
      return 0;
    case WM_TIMER:
      if (wp == kTimerDeleted) {
        KillTimer(hwnd, kTimerDeleted);
        if (!mw.deletedTitle.empty()) setHint(Format(kDeletedHint, mw.deletedTitle), ACCENT);
        return 0;
      }
      HandleTimer(hwnd, msg, wp, lp);
      return 0;
    // Posted by other threads, so that the controls are touched on the UI thread.
    case kMsgReload: reloadManageList(); return 0;
    case kMsgShowManage: showManage(); return 0;
  }
  return ctlColorProc(hwnd, msg, wp, lp);
}

void paintTrash(HWND hwnd) {
  SIZE cs = ClientSize(hwnd);
  if (cs.cx <= 0 || cs.cy <= 0) return;
  PaintPass pass = BeginPaintB(hwnd);
  MemDC mem = NewMemDC(pass.dc, cs.cx, cs.cy);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, cs.cx, cs.cy));
  DrawPanelTitle(dc, 20, 14, "最近删除");
  DrawCard(dc, 20, 52, cs.cx - 40, 280, 10);
  DrawLabel(dc, 24, 386, "删除记录保留 7 天；超期条目在启动时自动清理（清理只写日志）", MUTED);
  if (!tw.hint.empty()) DrawLabel(dc, 24, 408, tw.hint, tw.hintErr ? AMBER : MUTED);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK trashProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const FrameRules rules{.paint = paintTrash, .hideOnClose = true, .quitOnDestroy = false, .escCloses = true};
  if (LRESULT r; FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kTrashListID && HIWORD(wp) == ListSelChanged) tw.restore->SetEnabled(tw.list->Selected() >= 0);
      return 0;
    case kMsgReload: refreshTrashList(); return 0;
  }
  return ctlColorProc(hwnd, msg, wp, lp);
}

// The height is fixed at 36; surface is the colour the button stands on, CARD inside a card and BG
// on the bare window.
Button* button(HWND parent, int x, int y, int w, const char* text, int variant, COLORREF surface,
               std::function<void()> click) {
  Button* b = NewButton(parent, app().inst, x, y, w, 36, text, variant, std::move(click));
  b->Surface = surface;
  return b;
}

}  // namespace

void createManageWindow() {
  App& a = app();
  registerClass(L"HexiuTodoManage", manageProc, CS_DBLCLKS, true, "注册管理窗口类失败");
  mw.hwnd = a.hwndManage = createDialogWindowEx(L"HexiuTodoManage", "禾岫宠物待办 - 管理", 760, 580, 0);
  HWND h = mw.hwnd;
  mw.list = NewList(h, a.inst, 30, 72, 700, 306, kListID);
  mw.list->SetEmpty("还没有待办", "在下方输入标题、选优先级与到期日，点「添加」创建第一条（点这里即可开始）");
  mw.list->OnEmptyClick = [] {
    mw.title->Focus();
    setHint("输入标题后点「添加」，即可创建第一条待办", ACCENT);
  };
  // Places the fields below their labels, which start at 416: with a line height of 20 and a scale
  // of 1 this is 416 + 20 + 2 + 8 = 446, and a taller font moves the row down.
  int y = 416 + TextLineHeight(body17()) + Scale(2) + Scale(8);
  EditOptions to;
  to.Placeholder = "输入待办标题";
  mw.title = NewEdit(h, a.inst, 36, y, 280, 36, to);
  mw.prio = NewSelect(h, a.inst, 330, y, 96, 36, {"高", "中", "低", "无"}, 3, nullptr);
  EditOptions dop;
  dop.Placeholder = "YYYY-MM-DD";
  mw.due = NewEdit(h, a.inst, 438, y, 146, 36, dop);
  mw.add = button(h, 596, y, 124, "添加", BtnPrimary, CARD, manageAdd);
  mw.toggle = button(h, 20, 500, 130, "完成", BtnPrimary, BG, manageToggle);
  mw.save = button(h, 162, 500, 130, "保存修改", BtnGhost, BG, manageSave);
  mw.del = button(h, 304, 500, 130, "删除", BtnDanger, BG, manageDelete);
  mw.del->SetEnabled(false);
  // Needs list, toggle and save to exist, so it stands after their creation; nothing is chosen
  // yet, so both buttons start greyed.
  syncToggleBtn();
  // The two end where the cards above them end (740): a font whose labels
  // need more than the design's widths widens them leftwards, not past it.
  int undoW = std::max(96, ButtonWidth("撤销删除", "")), trashW = std::max(100, ButtonWidth("最近删除", ""));
  // At the least widths, 96 and 100, this is 740 - 96 - 20 - 100 = 524: the button ends at 624 and
  // leaves 20 before the other one at 644.
  mw.trash = button(h, 740 - undoW - 20 - trashW, 500, trashW, "最近删除", BtnGhost, BG, openTrashWindow);
  mw.undo = button(h, 740 - undoW, 500, undoW, "撤销删除", BtnGhost, BG, manageUndo);
  // Asks the store, as there may be a deletion to undo before any is made in this window.
  mw.undo->SetEnabled(a.store->HasUndo());
  // The list stands first in reading order; a new to-do's title is what the
  // window is opened for.
  SetInitialFocus(h, mw.title->Box);
  if (AuditEnabled()) AuditHost(h);
}

void createTrashWindow() {
  App& a = app();
  registerClass(L"HexiuTodoTrash", trashProc, 0, true, "注册最近删除窗口类失败");
  tw.hwnd = a.hwndTrash = createDialogWindowEx(L"HexiuTodoTrash", "最近删除", 620, 460, 0);
  tw.list = NewList(tw.hwnd, a.inst, 32, 64, 556, 264, kTrashListID);
  tw.list->SetEmpty("暂无最近删除", "删除的条目保留 7 天，可在此逐条恢复（超期启动时自动清理）");
  tw.restore = button(tw.hwnd, 32, 344, 140, "恢复选中", BtnPrimary, BG, trashRestore);
  tw.restore->SetEnabled(false);
  button(tw.hwnd, 496, 344, 92, "关 闭", BtnGhost, BG, [] { ShowWindow(tw.hwnd, SW_HIDE); });
  if (AuditEnabled()) AuditHost(tw.hwnd);
}

void showManage() {
  hideTip();
  // Before ShowWindow, so the window does not appear with rows or counts from its last showing.
  reloadManageList();
  ShowWindow(mw.hwnd, SW_SHOW);
  enableDarkTitleBar(mw.hwnd);
  SetForegroundWindow(mw.hwnd);
}

void reloadManageList() {
  // A reload asked for before createManageWindow has made the list does nothing.
  if (!mw.list) return;
  Store& s = *app().store;
  std::string today = s.Today();
  mw.rowIDs.clear();
  std::vector<ListItem> rows;
  // Rows and ids are pushed in pairs, open to-dos first: with 3 open and 2 completed, row 3 is the
  // first completed one and rowIDs[3] its id.
  for (const Todo& t : s.List("inbox", "")) {
    ListItem it;
    it.Title = t.Title;
    std::tie(it.Sub, it.SubColor) = todoSub(t, today);
    badgeOf(t.Priority, &it);
    rows.push_back(it);
    mw.rowIDs.push_back(t.ID);
  }
  for (const Todo& t : s.List("done", "")) {
    ListItem it;
    it.Title = "✓ " + t.Title;
    it.Sub = "已完成 · " + todoSub(t, today).first;
    it.Badge = "完成";
    it.BadgeColor = GREEN;
    rows.push_back(it);
    mw.rowIDs.push_back(t.ID);
  }
  mw.list->Reset(rows);
  auto st = s.Stats();
  mw.open = st["open"];
  mw.today = st["today"];
  mw.overdue = st["overdue"];
  // After Reset, as both calls read the selection the new rows leave.
  syncToggleBtn();
  syncDeleteBtn();
  mw.undo->SetEnabled(s.HasUndo());
  refreshTrashWindowIfOpen();
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

}  // namespace hx::todo
