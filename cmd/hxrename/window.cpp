// hxrename's main window (folder, rule form, rule queue, preview, apply) and
// its undo history window. Everything here runs on the main thread; the
// control channel's threads never touch it.
#include "window.h"

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "api.h"
#include "fsops.h"
#include "frame/errmsg.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/check.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/frame_proc.h"
#include "hxui/handover.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/select.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "winlogic.h"

namespace hx::ren {
namespace {

// Runs the window side of batch renaming: the user loads a folder, queues rules, checks the
// preview and applies it, or undoes an earlier run from a second window. The shared state st holds
// what was loaded and queued, and recomputeNow derives the preview rows from it after each change.
// uiApplyRename turns the ready rows into changes. Disk work started through offUI gets copies of
// its input and hands back a closure, which updates st in the window's message loop. runUI must
// lay out the form and create the window before the controls.
constexpr wchar_t kMainClass[] = L"HexiuRenameMain";
constexpr wchar_t kHistClass[] = L"HexiuRenameHistory";
constexpr int kClientW = 900, kClientH = 696;
constexpr int kPreviewID = 2001, kRuleListID = 2002, kHistListID = 2101;
constexpr UINT_PTR kPreviewTimer = 1, kHintTimer = 2;

using hxui::S;

HFONT bodyFont() { return hxui::FontAt(-19, 400, hxui::kFaceUI); }
HFONT titleFont() { return hxui::FontAt(-27, 600, hxui::kFaceUI); }
HFONT smallFont() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
int lineH(HFONT f) { return hxui::TextLineHeight(f); }
// Top of what follows a line of text at y: the line's height plus two small gaps. A 24-pixel line
// at 14, with S leaving its numbers as they are, puts the next item at 48.
int gapAfter(int y, HFONT f) { return y + lineH(f) + S(2) + S(8); }

// The first group of positions follows from font heights and is set once by computeFormLayout. The
// second depends on the window's height and is set by layoutMain; its starting values fit the
// 696-pixel client area.
struct Layout {
  int checkH, dirLabelY, dirRowY, ruleCardTop, ruleRow1Y, ruleRow2Y, ruleRow3Y, ruleNoteY, ruleCardBottom,
      previewCardTop, previewLabelY, previewListTop;
  int statusY = 0, actionY = 630, previewBottom = 620, previewListH = 0;
};

struct State {
  HINSTANCE inst = nullptr;
  HWND hwndMain = nullptr, hwndHist = nullptr;
  Layout L{};
  std::string curDir;
  std::vector<fileRow> files;
  // Skipped files are remembered by their original names, so they stay skipped when rules change
  // or the folder is reloaded. existingNames is in lower case, as the preview's check needs it.
  std::set<std::string> skipNames, existingNames;
  std::vector<Rules> ruleItems;
  // Has one entry per row of the preview list in the same order, so the list's selected index is
  // used directly on it.
  std::vector<uiRow> uiRows;
  queueStats stats;
  // statusText stays until replaced; statusHint covers it for four seconds.
  std::string statusText, statusHint;
  COLORREF hintColor = 0;
  // Runs parallel to the rows of the history list: a row's index finds the record's ID.
  std::vector<std::string> histIDs;
  // Where the rule form's captions stand: its rows flow from the left, each
  // box as wide as its placeholder needs (row 1 查找, 替换为; row 2 前缀,
  // 后缀词, 大小写).
  int findHintX = 32, replaceHintX = 202, prefixHintX = 32, suffixHintX = 202, caseHintX = 387;
  hxui::Edit *editDir = nullptr, *editFind = nullptr, *editReplace = nullptr, *editPrefix = nullptr,
             *editSuffix = nullptr, *editNumStart = nullptr, *editNumPad = nullptr, *editNumSep = nullptr;
  hxui::Check *chkRegex = nullptr, *chkNumber = nullptr;
  hxui::Select* comboCase = nullptr;
  hxui::List *ruleList = nullptr, *previewList = nullptr, *histList = nullptr;
  hxui::Button *btnApply = nullptr, *btnClear = nullptr, *btnRefresh = nullptr, *btnUndo = nullptr,
               *btnUndoSelected = nullptr, *btnDeleteRule = nullptr;
  // Raised in offUI and lowered in the returned closures, both on the window's thread, so it needs
  // no lock.
  int busy = 0;         // workers out; a second apply or undo waits for them
  hxui::UiHandover ui;  // what the workers found, run on the window's thread
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
State st;

// Each position builds on the ones before it, so the order of the lines matters. Row 2 lies 44
// below row 1: a 36-pixel box and a gap of 8.
void computeFormLayout() {
  Layout& l = st.L;
  l.checkH = lineH(bodyFont()) + S(2);
  l.dirLabelY = gapAfter(14, titleFont());
  l.dirRowY = gapAfter(l.dirLabelY, smallFont());
  l.ruleCardTop = l.dirRowY + 48;
  l.ruleRow1Y = gapAfter(l.ruleCardTop + 8, smallFont());
  l.ruleRow2Y = l.ruleRow1Y + 44;
  l.ruleRow3Y = l.ruleRow1Y + 88;
  l.ruleNoteY = l.ruleRow1Y + 136;
  l.ruleCardBottom = l.ruleRow1Y + 180;
  l.previewCardTop = l.ruleRow1Y + 188;
  l.previewLabelY = l.ruleRow1Y + 196;
  l.previewListTop = gapAfter(l.previewLabelY, smallFont());
}

void layoutMain(int w, int h) {
  // A minimised window reports a tiny size; the last good layout is kept for it.
  if (h < 240 || w < 500) return;
  Layout& l = st.L;
  l.statusY = h - (lineH(bodyFont()) + S(2));
  // At the full height of 696 this gives 630, where the buttons are created, and the preview card
  // then ends at 620.
  l.actionY = std::max(h - 66, 560);
  l.previewBottom = std::max(l.actionY - 10, 500);
  l.previewListH = std::max(l.previewBottom - l.previewListTop - 14, 40);
  // The first size messages may come before the controls exist, hence the null checks here and on
  // the buttons.
  if (st.previewList) MoveWindow(st.previewList->Hwnd, 26, l.previewListTop, w - 52, l.previewListH, TRUE);
  hxui::Button* btns[] = {st.btnApply, st.btnClear, st.btnRefresh, st.btnUndo};
  const int xs[] = {16, 174, 292, 390}, ws[] = {150, 110, 90, 110};
  for (int i = 0; i < 4; ++i)
    if (btns[i]) MoveWindow(btns[i]->Hwnd, xs[i], l.actionY, ws[i], 36, TRUE);
}

// Folder and history work runs on a worker; what it found comes back to the
// main thread as a closure through the window's hand-over, so the window
// keeps painting.
void offUI(std::function<std::function<void()>()> work) {
  // The closure that work returns has to lower this again, first thing and on its error path too;
  // otherwise apply and undo would stay blocked.
  ++st.busy;
  // The thread is detached and outlives the caller's frame, so work must hold copies of what it
  // needs and leave the rest of st to the closure it returns.
  std::thread([work = std::move(work)] { st.ui.postToUi(work()); }).detach();
}

void repaintBoth() {
  if (st.hwndMain) InvalidateRect(st.hwndMain, nullptr, FALSE);
  if (st.hwndHist) InvalidateRect(st.hwndHist, nullptr, FALSE);
}

// The hint shows in both windows. Setting the timer again under the same number restarts the four
// seconds, so a newer hint gets its full time.
void showHint(COLORREF color, const std::string& text) {
  st.statusHint = text;
  st.hintColor = color;
  SetTimer(st.hwndMain, kHintTimer, 4000, nullptr);
  repaintBoth();
}
void notifyError(const std::string& t) { showHint(hxui::RED, t); }
void notifyWarn(const std::string& t) { showHint(hxui::AMBER, t); }

// Puts the preview off until 250 ms have passed without another change, so a burst of typing leads
// to one recompute.
void schedulePreview() {
  if (!st.hwndMain) return;
  KillTimer(st.hwndMain, kPreviewTimer);
  SetTimer(st.hwndMain, kPreviewTimer, 250, nullptr);
}

// Buttons that act on something stay greyed and take no press until it
// exists: 执行重命名 on a loaded folder, 清空规则 on a queued rule, 删除选中
// on the rule chosen in the queue. (While a rename runs, 执行重命名 shows
// busy and its own state waits for the run to end.)
void syncButtons() {
  // While the button shows its busy state it is left alone; uiApplyRename calls this again once
  // the run has ended.
  if (st.btnApply && !st.btnApply->Loading()) st.btnApply->SetEnabled(!st.curDir.empty());
  if (st.btnClear) st.btnClear->SetEnabled(!st.ruleItems.empty());
  if (st.btnDeleteRule) {
    int i = st.ruleList ? st.ruleList->Selected() : -1;
    st.btnDeleteRule->SetEnabled(i >= 0 && size_t(i) < st.ruleItems.size());
  }
}

// ---- preview ----

void recomputeNow() {
  st.uiRows.clear();
  st.stats = {};
  std::vector<hxui::ListItem> items;
  if (!st.curDir.empty()) {
    std::vector<std::string> names;
    for (const fileRow& f : st.files) names.push_back(f.Name);
    st.uiRows = queuePreview(names, st.skipNames, st.ruleItems, st.existingNames, &st.stats);
    for (size_t i = 0; i < st.uiRows.size(); ++i) {
      const uiRow& r = st.uiRows[i];
      hxui::ListItem it{};
      it.Title = r.from;
      // The order of the cases sets what wins: a skipped row shows as skipped even if it has a
      // reason, and a blocked one shows its reason even if its name would not change.
      if (r.skipped) {
        it.Sub = "已跳过 · 双击恢复";
        it.Badge = "跳过";
        it.BadgeColor = hxui::MUTED;
      } else if (!r.reason.empty()) {
        it.Sub = "→ " + r.to + " · " + r.reason;
        it.Badge = "阻止";
        it.BadgeColor = hxui::RED;
      } else if (r.to == r.from) {
        it.Sub = "→ " + r.to;
        it.Badge = "无变化";
        it.BadgeColor = hxui::MUTED;
      } else {
        it.Sub = "→ " + r.to;
        it.Badge = "就绪";
        it.BadgeColor = hxui::GREEN;
      }
      items.push_back(std::move(it));
    }
  }
  if (st.previewList) {
    if (st.curDir.empty()) {
      st.previewList->SetEmpty("尚未加载文件", "在上方输入文件夹路径后点「加载文件」");
    } else if (items.empty()) {
      st.previewList->SetEmpty("该目录下没有文件", "换一个目录，或放入文件后点「刷新」");
    } else {
      st.previewList->SetEmpty("", "");
    }
    // The selection is kept by position, so a double-click that skips a row leaves that row
    // chosen. If the list has become too short, nothing is selected.
    int keep = st.previewList->Selected();
    st.previewList->ResetKeep(items, keep < int(items.size()) ? keep : -1);
  }
  syncButtons();
  repaintBoth();
}

struct Listing {
  std::string err;
  std::vector<fileRow> files;
  std::set<std::string> existing;
};

// The folder's files and every entry's lower-cased name, read off the UI thread.
Listing readFolder(const std::string& dir, bool checkFirst) {
  Listing l;
  if (checkFirst) {
    if (std::string e = checkDir(dir); !e.empty()) {
      l.err = e;
      return l;
    }
  }
  if (std::string e = listFiles(dir, &l.files); !e.empty()) {
    l.err = "无法读取目录: " + e;
    return l;
  }
  // A failed listing of the names does not fail the load. The partial set is dropped, and the
  // preview then marks no name as taken.
  if (!listNamesLower(dir, &l.existing).empty()) l.existing.clear();
  return l;
}

void uiLoadDir() {
  std::string dir(TrimSpace(st.editDir->Text()));
  if (dir.empty()) return notifyWarn("请输入目录路径，或点「浏览…」选择");
  offUI([dir]() -> std::function<void()> {
    // Held through a shared pointer so that the closure stays cheap to copy and, though its
    // captures are const, can still move the lists out.
    auto l = std::make_shared<Listing>(readFolder(dir, true));
    return [dir, l] {
      --st.busy;
      // On an error the folder loaded before stays in place with its files and preview.
      if (!l->err.empty()) return notifyError(l->err);
      st.curDir = dir;
      st.files = std::move(l->files);
      st.existingNames = std::move(l->existing);
      // The skipped names belong to the former folder.
      st.skipNames.clear();
      recomputeNow();
    };
  });
}

// Reads the current folder again and, unlike uiLoadDir, keeps the skipped names. A path typed but
// not loaded is replaced by the current one.
void uiLoadDirKeep() {
  if (st.curDir.empty()) return uiLoadDir();
  st.editDir->SetText(st.curDir);
  std::string dir = st.curDir;
  offUI([dir]() -> std::function<void()> {
    auto l = std::make_shared<Listing>(readFolder(dir, false));
    return [dir, l] {
      --st.busy;
      if (!l->err.empty()) return notifyError(l->err);
      if (st.curDir != dir) return;  // another folder was loaded meanwhile
      st.files = std::move(l->files);
      st.existingNames = std::move(l->existing);
      recomputeNow();
    };
  });
}

void uiBrowse() {
  wchar_t display[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = st.hwndMain;
  bi.pszDisplayName = display;
  bi.lpszTitle = L"选择要批量重命名的文件夹";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  // Null when the user cancels the dialog.
  if (!pidl) return;
  wchar_t buf[MAX_PATH] = {};
  // Some shell items have no path in the file system; they leave nothing to load.
  bool ok = SHGetPathFromIDListW(pidl, buf) && buf[0];
  // The caller owns the item list, so it is freed before the early return below as well.
  CoTaskMemFree(pidl);
  if (!ok) return;
  st.editDir->SetText(Narrow(buf));
  uiLoadDir();
}

Rules formRules() {
  formInput in;
  in.find = st.editFind->Text();
  in.replace = st.editReplace->Text();
  in.prefix = st.editPrefix->Text();
  in.suffix = st.editSuffix->Text();
  in.start = st.editNumStart->Text();
  in.pad = st.editNumPad->Text();
  in.sep = st.editNumSep->Text();
  in.regex = st.chkRegex->Checked();
  in.number = st.chkNumber->Checked();
  // With no choice made the index is negative and is taken as 0, the entry that leaves the case
  // unchanged.
  in.caseIdx = st.comboCase->SelIndex() < 0 ? 0 : st.comboCase->SelIndex();
  return collectRules(in);
}

void refreshRuleList() {
  std::vector<hxui::ListItem> items;
  for (size_t i = 0; i < st.ruleItems.size(); ++i) {
    hxui::ListItem it{};
    // Shown from 1 upwards in the order in which the rules are applied.
    it.Title = Format("#%d %s", int64_t(i) + 1, ruleSummary(st.ruleItems[i]));
    it.Sub = ruleDetail(st.ruleItems[i]);
    it.Badge = "规则";
    it.BadgeColor = hxui::ACCENT;
    items.push_back(std::move(it));
  }
  st.ruleList->Reset(items);
}

void uiAddRule() {
  Rules r = formRules();
  if (!ruleFilled(r)) return notifyWarn("规则内容为空：请先填写查找/替换、前后缀、序号或大小写");
  st.ruleItems.push_back(r);
  refreshRuleList();
  recomputeNow();
}

void uiDeleteRule() {
  int i = st.ruleList->Selected();
  if (i < 0 || size_t(i) >= st.ruleItems.size()) return notifyWarn("先在规则队列中选中一条规则");
  st.ruleItems.erase(st.ruleItems.begin() + i);
  refreshRuleList();
  recomputeNow();
}

void uiClearRules() {
  if (st.ruleItems.empty()) return;
  st.ruleItems.clear();
  refreshRuleList();
  recomputeNow();
  // Set after recomputeNow has asked for its repaint, so another one is requested to be sure the
  // text shows.
  st.statusText = "已清空规则队列";
  repaintBoth();
}

void uiToggleSkip() {
  int i = st.previewList->Selected();
  if (i < 0 || size_t(i) >= st.uiRows.size()) return;
  const std::string& name = st.uiRows[size_t(i)].from;
  // erase returns 0 when the name was not in the set, and then it is added. The reference into
  // uiRows ends its use here, since recomputeNow clears that list.
  if (!st.skipNames.erase(name)) st.skipNames.insert(name);
  recomputeNow();
}

// Sends the rows the preview marks as ready: not skipped, without a reason and with a changed
// name. It takes them from the last computed preview and does not run the rules again.
void uiApplyRename() {
  if (st.curDir.empty()) return notifyWarn("请先选择文件或文件夹（点「浏览…」选目录，再按「加载文件」）");
  // Another worker still being out makes the press do nothing, without a message.
  if (st.busy > 0) return;
  std::vector<changeReq> changes;
  for (const uiRow& r : st.uiRows)
    if (!r.skipped && r.reason.empty() && r.to != r.from) changes.push_back({r.from, r.to});
  if (changes.empty()) return notifyWarn("没有可执行的重命名（确认已添加规则且无阻止行）");
  st.btnApply->SetLoading(true, "执行中…");
  std::string dir = st.curDir;
  offUI([dir, changes]() -> std::function<void()> {
    Applied done = applyChanges(dir, changes);
    auto rec = std::make_shared<opRecord>(std::move(done.rec));
    std::string err = done.first();
    return [rec, err] {
      --st.busy;
      st.btnApply->SetLoading(false, "");
      // Has to follow SetLoading(false), because syncButtons passes over a button that is still
      // busy.
      syncButtons();
      if (!err.empty()) {
        notifyError("部分失败（可打开撤销历史恢复）: " + err);
      } else {
        // Counts the undo steps, which stand for the renames that were carried out.
        st.statusText = Format("已重命名 %d 个文件 · %s", int64_t(rec->Repo.size()), rec->Time);
      }
      // Runs after a partial failure too, since some names on disk may have changed.
      uiLoadDirKeep();
    };
  });
}

// ---- history window ----

// "撤销选中" undoes the chosen record: with no row chosen it is greyed and
// takes no press (nor Enter, whose main button it is).
void syncUndoSelected() {
  if (!st.btnUndoSelected) return;
  int i = st.histList->Selected();
  st.btnUndoSelected->SetEnabled(i >= 0 && size_t(i) < st.histIDs.size());
}

void refreshHistory() {
  // The history window is created on first use; before that there is no list to fill.
  if (!st.histList) return;
  std::vector<opRecord> h = loadHistory();
  st.histIDs.clear();
  std::vector<hxui::ListItem> items;
  for (const opRecord& r : h) {
    // Filled in the same loop as the list items so that the two stay in step.
    st.histIDs.push_back(r.ID);
    hxui::ListItem it{};
    it.Title = Format("%s · 改名 %d 项", r.Time, int64_t(r.Repo.size()));
    it.Sub = r.Dir + " · " + r.ID.substr(0, 8);
    it.Badge = "记录";
    it.BadgeColor = hxui::ACCENT;
    items.push_back(std::move(it));
  }
  st.histList->Reset(items);
  syncUndoSelected();
}

void uiUndoSelected() {
  int i = st.histList ? st.histList->Selected() : -1;
  if (i < 0 || size_t(i) >= st.histIDs.size()) return notifyWarn("先选中一条历史记录");
  if (st.busy > 0) return;
  // Copied by value, because a refresh may rebuild histIDs while the worker runs.
  std::string id = st.histIDs[size_t(i)];
  offUI([id]() -> std::function<void()> {
    int64_t n = 0;
    std::string err = undoByID(id, &n);
    return [n, err] {
      --st.busy;
      // A text that begins this way means that the files were renamed back but the history could
      // not be updated. It is shown as a warning, and both lists are still refreshed.
      if (err.rfind("撤销成功", 0) == 0) {
        st.statusText = Format("已撤销 %d 项（历史更新失败）", n);
        notifyWarn(err);
      } else if (!err.empty()) {
        return notifyError("撤销失败: " + err);
      } else {
        st.statusText = Format("已撤销 %d 个文件", n);
        repaintBoth();
      }
      refreshHistory();
      if (!st.curDir.empty()) uiLoadDirKeep();
    };
  });
}

void paintHist(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  hxui::DrawCard(dc, 16, 44, 528, 336, 10);
  // A hint takes the place of the caption here, so messages from the undo button show in the
  // window where it was pressed.
  if (!st.statusHint.empty()) {
    hxui::DrawLabel(dc, 32, 52, st.statusHint, st.hintColor);
  } else {
    hxui::DrawLabel(dc, 32, 52, "撤销历史（选中一条 → 撤销该次操作）", hxui::MUTED);
  }
}

LRESULT CALLBACK wndHistProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The main window ends the loop; this one only hides, by its close box
  // or by Esc.
  const hxui::FrameRules rules{.paint = paintHist, .hideOnClose = true, .quitOnDestroy = false, .escCloses = true};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  if (msg == WM_COMMAND && LOWORD(wp) == kHistListID && HIWORD(wp) == hxui::ListSelChanged) {
    syncUndoSelected();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Builds the window and its controls once and later reuses them, but reads the history anew on
// each opening, since renames may have added records in between.
void openHistory() {
  if (!st.hwndHist) {
    HWND h = createSizedWindow(kHistClass, "禾岫重命名 · 撤销历史", WS_CAPTION | WS_SYSMENU, 560, 432, st.hwndMain);
    if (!h) return;
    st.hwndHist = h;
    enableDarkTitleBar(h);
    // Four pixels under the caption, which stands 52..74.
    st.histList = hxui::NewList(h, st.inst, 26, 78, 508, 292, kHistListID);
    st.btnUndoSelected = hxui::NewButton(h, st.inst, 20, 384, 116, 36, "撤销选中", hxui::BtnPrimary, uiUndoSelected);
    hxui::NewButton(h, st.inst, 144, 384, 90, 36, "刷新", hxui::BtnGhost, refreshHistory)->Surface = hxui::CARD;
    if (hxui::AuditEnabled()) hxui::AuditHost(h);
  }
  refreshHistory();
  ShowWindow(st.hwndHist, SW_SHOW);
  SetForegroundWindow(st.hwndHist);
}

// ---- main window ----

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  int w = paint.w(), h = paint.h();
  const Layout& l = st.L;
  hxui::DrawPanelTitle(dc, 16, 14, "禾岫批量重命名");
  std::string badge = Format("共 %d · 改名 %d · 阻止 %d", st.stats.total, st.stats.changed, st.stats.blocked);
  hxui::DrawBadge(dc, w - hxui::TextWidth(smallFont(), badge) - 36, 20, badge, hxui::ACCENT);
  hxui::DrawLabel(dc, 16, l.dirLabelY, "目录", hxui::MUTED);
  hxui::DrawCard(dc, 16, l.ruleCardTop, 592, l.ruleCardBottom - l.ruleCardTop, 10);
  hxui::DrawLabel(dc, 32, l.ruleCardTop + 8, "重命名规则", hxui::MUTED);
  // The first five positions come from createMainControls, which measured the captions. Row 3 is
  // fixed: each caption stands 38 pixels left of its box, such as 152 for the box at 190.
  struct Hint {
    int x, y;
    const char* text;
  } hints[] = {{st.findHintX, l.ruleRow1Y, "查找"},
               {st.replaceHintX, l.ruleRow1Y, "替换为"},
               {st.prefixHintX, l.ruleRow2Y, "前缀"},
               {st.suffixHintX, l.ruleRow2Y, "后缀词"},
               {st.caseHintX, l.ruleRow2Y, "大小写"},
               {152, l.ruleRow3Y, "起始"},
               {270, l.ruleRow3Y, "位数"},
               {388, l.ruleRow3Y, "分隔"}};
  for (const Hint& t : hints) hxui::DrawLabel(dc, t.x, t.y + 6, t.text, hxui::MUTED);
  hxui::DrawLabel(dc, 32, l.ruleNoteY, "序号示例：起始 1 · 位数 4 · 分隔 _ → 0001_IMG.jpg", hxui::MUTED);
  hxui::DrawCard(dc, 624, l.ruleCardTop, 260, l.ruleCardBottom - l.ruleCardTop, 10);
  hxui::DrawLabel(dc, 640, l.ruleCardTop + 8, "规则队列（顺序应用）", hxui::MUTED);
  hxui::DrawCard(dc, 16, l.previewCardTop, 868, l.previewBottom - l.previewCardTop, 10);
  hxui::DrawLabel(dc, 32, l.previewLabelY, "预览（原名 → 新名）· 双击条目跳过 / 恢复该文件", hxui::MUTED);
  const std::string right = "AI 端口 9400 · 关闭窗口即退出";
  // The fixed text on the right is measured first; the status then ends 12 pixels before it and is
  // shortened with an ellipsis if too long.
  int rightX = w - hxui::TextWidth(smallFont(), right) - 16;
  std::string status = !st.statusHint.empty() ? st.statusHint : !st.statusText.empty() ? st.statusText : "就绪";
  COLORREF color = !st.statusHint.empty() ? st.hintColor : hxui::MUTED;
  hxui::Text(dc, status, hxui::rectT{16, l.statusY, rightX - 12, h},
             hxui::DTSingle | hxui::DTNoPrefix | hxui::DTEllipsis, color, smallFont());
  hxui::DrawLabel(dc, rightX, l.statusY, right, hxui::MUTED);
}

LRESULT CALLBACK wndMainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The shared frame code gets each message first. Through handover it also runs the closures that
  // offUI's workers post, so without that entry no result would arrive.
  const hxui::FrameRules rules{.paint = paintMain,
                               .minW = kClientW,
                               .minH = kClientH,
                               .clampW = kClientW,
                               .clampH = kClientH,
                               .layout = layoutMain,
                               .handover = &st.ui};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE) {
        schedulePreview();
      } else if (LOWORD(wp) == kPreviewID && HIWORD(wp) == hxui::ListDblClick) {
        uiToggleSkip();
      } else if (LOWORD(wp) == kRuleListID && HIWORD(wp) == hxui::ListSelChanged) {
        syncButtons();
      }
      return 0;
    case WM_TIMER:
      if (wp == kPreviewTimer) {
        // A window timer repeats until it is killed; this one is meant to fire once.
        KillTimer(hwnd, kPreviewTimer);
        recomputeNow();
        return 0;
      }
      if (wp == kHintTimer) {
        KillTimer(hwnd, kHintTimer);
        st.statusHint.clear();
        repaintBoth();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

hxui::Edit* edit(int x, int y, int w, const char* placeholder, bool mono = false, const char* text = nullptr) {
  hxui::EditOptions o;
  if (placeholder) o.Placeholder = placeholder;
  o.Mono = mono;
  // A text set by the program may start the timer too, which costs no more than one extra
  // recompute.
  o.OnChange = schedulePreview;
  hxui::Edit* e = hxui::NewEdit(st.hwndMain, st.inst, x, y, w, 36, o);
  if (text) e->SetText(text);
  return e;
}

// Places the controls from the positions computeFormLayout has set and records where paintMain
// must draw the captions of rows 1 and 2. Widths and captions have to be measured with the fonts
// they are drawn in, or the two drift apart.
void createMainControls() {
  HWND w = st.hwndMain;
  HINSTANCE inst = st.inst;
  const Layout& l = st.L;
  // Under its caption, from the same left edge.
  st.editDir = edit(16, l.dirRowY, 608, "输入文件夹路径，如 D:\\照片\\2026-01");
  hxui::NewButton(w, inst, 640, l.dirRowY, 96, 36, "浏览…", hxui::BtnGhost, uiBrowse);
  hxui::NewButton(w, inst, 756, l.dirRowY, 120, 36, "加载文件", hxui::BtnGhost, uiLoadDir);
  // The rule form's first two rows flow from the card's left: caption, a
  // small gap, its box, a wider gap before the next caption. Each box is at
  // least as wide as its placeholder shows whole; what the row has left up
  // to the card's inner edge is shared by its two boxes, so a value longer
  // than the hint still shows. The case select keeps its longest choice.
  const int capGap = 4, fieldGap = 12, innerRight = 592, checkW = 140;
  auto boxW = [](const char* placeholder, int least) {
    // Room for the whole placeholder plus a margin on both sides, but not less than the given
    // width.
    return std::max(least, S(12) + hxui::TextWidth(hxui::PlaceholderFont(), placeholder) + S(8));
  };
  auto caption = [](const char* text) { return hxui::TextWidth(smallFont(), text); };
  // Two boxes of a row grown by the row's spare, half each.
  auto share = [](int& a, int& b, int spare) {
    if (spare <= 0) return;
    // The second box takes the odd pixel: a spare of 5 gives 2 and 3.
    a += spare / 2;
    b += spare - spare / 2;
  };
  int w1 = boxW("查找的文字", 110), w2 = boxW("替换后的文字", 110);
  share(w1, w2,
        innerRight -
            (32 + caption("查找") + capGap + w1 + fieldGap + caption("替换为") + capGap + w2 + fieldGap + checkW));
  int x = 32;
  st.findHintX = x;
  x += caption("查找") + capGap;
  st.editFind = edit(x, l.ruleRow1Y, w1, "查找的文字");
  x += w1 + fieldGap;
  st.replaceHintX = x;
  x += caption("替换为") + capGap;
  st.editReplace = edit(x, l.ruleRow1Y, w2, "替换后的文字");
  x += w2 + fieldGap;
  st.chkRegex = hxui::NewCheck(w, inst, x, l.ruleRow1Y + 4, std::min(checkW, innerRight - x), l.checkH, "正则表达式",
                               false, [](bool) { schedulePreview(); });
  int caseW = std::max(hxui::TextWidthReserve(bodyFont(), "大小写不改变") + S(40), 132);
  int w3 = boxW("添加到开头", 100), w4 = boxW("扩展名之前", 100);
  const int row2Fixed = 32 + caption("前缀") + capGap + fieldGap + caption("后缀词") + capGap + fieldGap +
                        caption("大小写") + capGap + caseW;
  // The suffix box gives way first where the row is short of room, so the
  // select and its caption are never covered.
  w4 = std::min(w4, innerRight - row2Fixed - w3);
  share(w3, w4, innerRight - row2Fixed - w3 - w4);
  x = 32;
  st.prefixHintX = x;
  x += caption("前缀") + capGap;
  st.editPrefix = edit(x, l.ruleRow2Y, w3, "添加到开头");
  x += w3 + fieldGap;
  st.suffixHintX = x;
  x += caption("后缀词") + capGap;
  st.editSuffix = edit(x, l.ruleRow2Y, w4, "扩展名之前");
  x += w4 + fieldGap;
  st.caseHintX = x;
  x += caption("大小写") + capGap;
  st.comboCase =
      hxui::NewSelect(w, inst, x, l.ruleRow2Y, std::max(caseW, innerRight - x), 36,
                      {"大小写不改变", "全部小写", "全部大写", "首字母大写"}, 0, [](int) { schedulePreview(); });
  st.chkNumber =
      hxui::NewCheck(w, inst, 32, l.ruleRow3Y + 4, 112, l.checkH, "添加序号", false, [](bool) { schedulePreview(); });
  st.editNumStart = edit(190, l.ruleRow3Y, 72, nullptr, true, "1");
  st.editNumPad = edit(308, l.ruleRow3Y, 72, nullptr, true, "2");
  st.editNumSep = edit(426, l.ruleRow3Y, 64, nullptr, true, "-");
  hxui::NewButton(w, inst, 466, l.ruleNoteY, 126, 36, "添加规则", hxui::BtnGhost, uiAddRule)->Surface = hxui::CARD;
  st.ruleList = hxui::NewList(w, inst, 632, l.ruleRow1Y, 244, 112, kRuleListID);
  st.ruleList->SetEmpty("规则队列为空", "左侧填好规则后点「添加规则」");
  st.btnDeleteRule =
      hxui::NewButton(w, inst, 632, l.ruleRow1Y + 124, 110, 36, "删除选中", hxui::BtnGhost, uiDeleteRule);
  st.btnDeleteRule->Surface = hxui::CARD;
  st.previewList = hxui::NewList(w, inst, 26, l.previewListTop, 848, 272, kPreviewID);
  // Runs before the buttons exist, which syncButtons allows for with its null checks; it gives the
  // empty list its opening text.
  recomputeNow();
  st.btnApply = hxui::NewButton(w, inst, 16, 630, 150, 36, "执行重命名", hxui::BtnPrimary, uiApplyRename);
  st.btnClear = hxui::NewButton(w, inst, 174, 630, 110, 36, "清空规则", hxui::BtnDanger, uiClearRules);
  st.btnRefresh = hxui::NewButton(w, inst, 292, 630, 90, 36, "刷新", hxui::BtnGhost, uiLoadDirKeep);
  st.btnUndo = hxui::NewButton(w, inst, 390, 630, 110, 36, "撤销历史", hxui::BtnGhost, openHistory);
  syncButtons();
  RECT r;
  GetClientRect(w, &r);
  // The sizes given above are provisional. The window already has its size, so the list and the
  // bottom buttons are fitted to it here.
  if (r.right > 0) layoutMain(r.right, r.bottom);
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

}  // namespace

// Sets everything up in a fixed order, then stays in the message loop until the program ends. The
// returned text is empty after a normal run, or says which step failed.
Error runUI(const std::function<bool()>& serve) {
  // Must come before the first window and the first measurement, or sizes would be those of a
  // scaled desktop.
  SetProcessDPIAware();
  st.inst = GetModuleHandleW(nullptr);
  HICON fallback = LoadIconW(nullptr, IDI_APPLICATION);
  auto [big, small] = winIconPair(fallback);
  if (DWORD e = registerWindowClass({kMainClass, wndMainProc, big, small, CS_HREDRAW | CS_VREDRAW}); e != 0)
    return "RegisterClassExW 失败: " + SysErrText(e);
  // Registered now although the history window is made later, so a failure shows at the start.
  if (DWORD e = registerWindowClass({kHistClass, wndHistProc, big, small, CS_HREDRAW | CS_VREDRAW}); e != 0)
    return "RegisterClassExW(history) 失败: " + SysErrText(e);
  // Needed before the window exists, because layoutMain uses the list's top edge as soon as a size
  // message arrives.
  computeFormLayout();
  HWND hwnd =
      createSizedWindow(kMainClass, "禾岫批量重命名", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kClientW, kClientH);
  if (!hwnd) return "CreateWindowExW 失败: " + SysErrText(GetLastError());
  st.hwndMain = hwnd;
  // Done before a button can start a worker, since results reach the window through this
  // hand-over.
  st.ui.attach(hwnd);
  enableDarkTitleBar(hwnd);
  winIconApply(hwnd, big, small);
  createMainControls();
  // The answer is not used: the window opens whether or not serve succeeds.
  serve();
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  runMessageLoop();
  // From here on schedulePreview and repaintBoth find no main window and leave it alone.
  st.hwndMain = nullptr;
  return "";
}

}  // namespace hx::ren
