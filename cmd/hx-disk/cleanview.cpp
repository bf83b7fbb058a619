#include "cleanview.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "clean.h"
#include "cleantext.h"
#include "hxui/button.h"
#include "hxui/check.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "listdlg.h"
#include "settings.h"
#include "window.h"

namespace hx::disk {
namespace {

constexpr char kPrevLabel[] = "预览所选清理";

// Hand-over slots, written by a worker and taken by the window thread after
// the worker's message. An empty optional tells a message whose list an
// earlier message already took from a collection that found nothing.
struct Collected {
  std::vector<Candidate> cands;
  int restorable = 0;
};
struct handOver {
  std::mutex candMu;
  std::optional<Collected> candNext;
  std::mutex dryMu;
  std::optional<std::vector<DryRunItem>> dryItems;
  std::mutex countMu;
  int workerRestorable = -1;  // left by the clean and restore workers
  std::mutex batchMu;
  std::optional<CleanBatch> batchRead;
  std::string batchJournal;  // the journal's path, for the dialog without a batch
  bool batchReadDone = false;
};

// Process-wide: the clean view's state, part of the one main window; window thread only.
struct View {
  HWND parent = nullptr;
  hxui::List* list = nullptr;
  hxui::Button *prev = nullptr, *restore = nullptr;
  hxui::Check* sys = nullptr;
  bool shown = false, scanning = false;
  std::vector<Candidate> cur;       // the candidates on show, in the collector's order
  std::set<std::string> sel;        // checked candidate ids
  std::set<std::string> unchecked;  // tier A ids the user unchecked, for the life of the process
  std::vector<int> rowCand;         // per row: index into cur, -1 for a tier header
  std::vector<std::string> dryIDs;  // checked when the preview started: cleaned on confirmation
  bool cleanBusy = false, restoreBusy = false, batchReading = false;
  int counting = 0;     // collections out: until one is back, an empty list is not yet "none".
  int restorable = -1;  // restorable files of the latest batch; -1 until first known
  handOver slots;
};
View cv;

// The restorable files of the latest batch, read from the journal (worker
// threads only: the journal can be long).
int readRestorable() {
  auto b = latestBatch();
  return b ? restorableCount(*b) : 0;
}

// After a clean or a restore: the count for the window to take.
void leaveRestorable() {
  int n = readRestorable();
  std::lock_guard<std::mutex> lk(cv.slots.countMu);
  cv.slots.workerRestorable = n;
}

COLORREF toneColor(Tone t) {
  switch (t) {
    case Tone::Green: return hxui::GREEN;
    case Tone::Amber: return hxui::AMBER;
    case Tone::Red: return hxui::RED;
    default: return hxui::MUTED;
  }
}

std::vector<hxui::ListItem> listItems(const std::vector<Row>& rows) {
  std::vector<hxui::ListItem> out;
  for (const Row& r : rows) {
    hxui::ListItem it;
    it.Title = r.Title, it.Sub = r.Sub, it.Badge = r.Badge, it.Sep = r.Sep;
    if (!r.Badge.empty()) it.BadgeColor = toneColor(r.BadgeTone);
    out.push_back(it);
  }
  return out;
}

bool dialog(const DialogText& d) {
  dialogOptions o;
  o.Title = d.Title, o.Hint = d.Hint, o.Items = listItems(d.Rows), o.PrimaryLabel = d.Primary;
  o.PrimaryDanger = d.Danger;
  return showDialog(cv.parent, o);
}

// Enabled only once the journal is known to hold restorable files: a fresh
// install, with no journal, never offers a restore.
void updateRestoreButton() {
  if (cv.restoreBusy || cv.scanning) return;
  cv.restore->SetEnabled(cv.restorable > 0);
}

// Steps of a rebuild that hold in every view: the status line and the
// preview button.
void summarize() {
  int selN = 0;
  std::string s = selectionStatus(cv.cur, cv.sel, &selN);
  if (!cv.cur.empty()) setStatus(s);
  if (!cv.cleanBusy && !cv.scanning && !cv.prev->Loading()) cv.prev->SetEnabled(cv.shown && selN > 0);
}

void setEmptyText() {
  if (cv.counting > 0) cv.list->SetEmpty("正在统计清理候选体积…", "统计完成后在这里列出可清理的项目");
  else cv.list->SetEmpty("没有清理候选", "临时目录与浏览器缓存都已经是干净的");
}

void rebuildCandidateList() {
  std::vector<Row> rows = candidateRows(cv.cur, cv.sel, &cv.rowCand);
  auditBeforeRowsChange(cv.parent);
  setEmptyText();
  cv.list->ResetKeep(listItems(rows), -1);
  summarize();
}

void refreshCandidatesAsync() {
  setStatus("正在统计清理候选体积…");
  cv.prev->SetEnabled(false);
  ++cv.counting;
  setEmptyText();
  bool sys = getConfig().IncludeSystem;
  HWND to = cv.parent;
  std::thread([sys, to] {
    Collected c;
    if (CandidateList l = collectCandidates(sys)) c.cands = *l;
    c.restorable = readRestorable();
    {
      std::lock_guard<std::mutex> lk(cv.slots.candMu);
      cv.slots.candNext = std::move(c);
    }
    PostMessageW(to, kCandsReadyMsg, 0, 0);
  }).detach();
}

// The last collection out is back. With no candidates there is no 已选 line
// to replace the counting one, so the view says there is nothing to clean.
void countingEnded() {
  if (cv.counting > 0 || !cv.shown) return;
  setEmptyText();
  if (cv.cur.empty()) setStatus("没有清理候选：临时目录与浏览器缓存都已经是干净的");
}

void candidatesReady() {
  Collected c;
  if (cv.counting > 0) --cv.counting;
  {
    std::lock_guard<std::mutex> lk(cv.slots.candMu);
    if (!cv.slots.candNext) {  // an overlapping refresh took it already
      countingEnded();
      return;
    }
    c = std::move(*cv.slots.candNext);
    cv.slots.candNext.reset();
  }
  cv.cur = std::move(c.cands);
  cv.restorable = c.restorable;
  std::set<std::string> ids;
  for (const Candidate& x : cv.cur) {
    ids.insert(x.ID);
    if (x.Tier == "A" && x.Selectable && !cv.unchecked.count(x.ID)) cv.sel.insert(x.ID);
  }
  for (auto it = cv.sel.begin(); it != cv.sel.end();) it = ids.count(*it) ? std::next(it) : cv.sel.erase(it);
  if (cv.shown) rebuildCandidateList();
  else summarize();
  countingEnded();
  updateRestoreButton();
  if (hxui::AuditEnabled()) hxui::AuditNow(cv.parent);
  InvalidateRect(cv.parent, nullptr, FALSE);
}

void toggleCandidate(int i) {
  const Candidate& c = cv.cur[size_t(i)];
  if (!checkable(c)) return setStatus(reportOnlyStatus(c));
  if (cv.sel.erase(c.ID)) {
    if (c.Tier == "A") cv.unchecked.insert(c.ID);
  } else {
    cv.sel.insert(c.ID);
    cv.unchecked.erase(c.ID);
  }
  rebuildCandidateList();
}

void uiShowEvidence(int i) { dialog(evidenceDialog(cv.cur[size_t(i)])); }

void uiPreviewClean() {
  if (cv.cleanBusy) return setStatus("清理进行中，请稍候");
  std::vector<std::string> ids;
  std::vector<Candidate> covered;
  for (const Candidate& c : cv.cur)
    if (cv.sel.count(c.ID)) {
      ids.push_back(c.ID);
      if (c.Selectable) covered.push_back(c);
    }
  if (ids.empty()) return setStatus("请先在候选清单里勾选 A/B 档项目（✕ C 档只报告，不可选）");
  cv.dryIDs = ids;
  cv.prev->SetLoading(true, "预演中…");
  cv.prev->SetEnabled(false);
  setStatus("正在预演可删性（独占句柄 + 删除权限逐项检查）…");
  HWND to = cv.parent;
  std::thread([covered = std::move(covered), to] {
    std::vector<DryRunItem> items;
    for (const Candidate& c : covered) items.push_back(dryRunCandidate(c));
    {
      std::lock_guard<std::mutex> lk(cv.slots.dryMu);
      cv.slots.dryItems = std::move(items);
    }
    PostMessageW(to, kDryRunDoneMsg, 0, 0);
  }).detach();
}

void startClean(const std::vector<std::string>& ids) {
  cv.cleanBusy = true;
  cv.prev->SetLoading(true, "清理中…");
  cv.prev->SetEnabled(false);
  setStatus(Format("正在清理 %d 项（送系统回收站）…", int(ids.size())));
  bool sys = getConfig().IncludeSystem;
  HWND to = cv.parent;
  std::thread([ids, sys, to] {
    CleanReport r = cleanCandidates(ids, sys);
    setLastClean(r);
    logf("清理完成：成功 %d，失败 %d，实际释放 %s，dry-run 剔除 %d", r.Succeeded, r.Failed, humanSize(r.FreedBytes),
         r.DryRun.Skipped);
    leaveRestorable();
    PostMessageW(to, kCleanDoneMsg, 0, 0);
  }).detach();
}

void showDryRunPreview() {
  cv.prev->SetLoading(false, "");
  std::vector<DryRunItem> items;
  {
    std::lock_guard<std::mutex> lk(cv.slots.dryMu);
    if (cv.slots.dryItems) items = std::move(*cv.slots.dryItems);
    cv.slots.dryItems.reset();
  }
  auto done = [](const std::string& status) {
    setStatus(status);
    cv.prev->SetEnabled(cv.shown);
  };
  if (items.empty()) return done("预演没有结果，请重试");
  DialogText d = previewDialog(items);
  if (d.Primary.empty()) {
    dialog(d);
    return done("预演未通过任何条目，未删除任何文件");
  }
  if (dialog(d)) return startClean(cv.dryIDs);
  done("已取消清理，文件保持原样");
}

void takeRestorableCount() {
  std::lock_guard<std::mutex> lk(cv.slots.countMu);
  if (cv.slots.workerRestorable >= 0) cv.restorable = cv.slots.workerRestorable;
}

void finishClean() {
  cv.cleanBusy = false;
  cv.prev->SetLoading(false, "");
  cv.sel.clear();
  auto rep = getLastClean();
  if (!rep) return setStatus("清理结束，但没有拿到结果报告");
  setStatus(cleanDoneStatus(*rep));
  refreshCandidatesAsync();
  takeRestorableCount();
  updateRestoreButton();
  dialog(cleanResultDialog(*rep));
}

void uiRestoreLast() {
  if (cv.restoreBusy || cv.cleanBusy || cv.batchReading) return setStatus("有清理/还原任务在进行，请稍候");
  // The journal is read on a worker; the dialog follows its message.
  cv.batchReading = true;
  HWND to = cv.parent;
  std::thread([to] {
    std::optional<CleanBatch> b = latestBatch();
    std::string journal = cleanLogPath();
    {
      std::lock_guard<std::mutex> lk(cv.slots.batchMu);
      cv.slots.batchRead = std::move(b);
      cv.slots.batchJournal = journal;
      cv.slots.batchReadDone = true;
    }
    PostMessageW(to, kBatchReadMsg, 0, 0);
  }).detach();
}

void startRestore(const CleanBatch& b, int count) {
  cv.restoreBusy = true;
  cv.restore->SetLoading(true, "还原中…");
  cv.restore->SetEnabled(false);
  setStatus(Format("正在从回收站还原 %d 个文件…", count));
  HWND to = cv.parent;
  std::thread([b, to] {
    setLastRestore(restoreBatch(&b));
    leaveRestorable();
    PostMessageW(to, kRestoreDoneMsg, 0, 0);
  }).detach();
}

void showBatch() {
  std::optional<CleanBatch> b;
  std::string journal;
  {
    std::lock_guard<std::mutex> lk(cv.slots.batchMu);
    if (!cv.slots.batchReadDone) return;
    b = std::move(cv.slots.batchRead);
    journal = cv.slots.batchJournal;
    cv.slots.batchRead.reset();
    cv.slots.batchReadDone = false;
  }
  cv.batchReading = false;
  if (!b) {
    dialog(noBatchDialog(journal));
    return setStatus("没有可还原的清理记录");
  }
  DialogText d = batchDialog(*b);
  int n = restorableCount(*b);
  if (n == 0) {
    dialog(d);
    return;
  }
  if (!dialog(d)) return setStatus("已取消还原，文件保持在回收站");
  startRestore(*b, n);
}

void finishRestore() {
  cv.restoreBusy = false;
  cv.restore->SetLoading(false, "");
  auto rep = getLastRestore();
  if (!rep) {
    setStatus("还原结束，但没有拿到结果");
    cv.restore->SetEnabled(true);
    return;
  }
  DialogText d = restoreResultDialog(*rep);
  setStatus("还原完成：" + d.Hint);
  refreshCandidatesAsync();
  takeRestorableCount();
  updateRestoreButton();
  dialog(d);
}

void onSystemBox(bool on) {
  Config c = getConfig();
  c.IncludeSystem = on;
  if (std::string err = setConfig(c); !err.empty()) return setStatus("保存配置失败：" + err);
  if (cv.shown) refreshCandidatesAsync();
  setStatus(std::string("系统目录候选：") + (on ? "允许勾选（高风险）" : "默认禁止勾选"));
}

void listCommand(WORD code) {
  int s = cv.list->Selected();
  if (s < 0 || size_t(s) >= cv.rowCand.size()) return;
  int i = cv.rowCand[size_t(s)];
  if (i < 0 || size_t(i) >= cv.cur.size()) return;
  if (code == hxui::ListDblClick) uiShowEvidence(i);
  else if (code == hxui::ListSelChanged) toggleCandidate(i);
}

// A control at (x, y) in design pixels keeping the size it has.
void place(HWND h, int x, int y) {
  if (h) SetWindowPos(h, nullptr, hxui::Scale(x), hxui::Scale(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void createCleanView(HWND w) {
  cv.parent = w;
  HINSTANCE inst = HINSTANCE(GetWindowLongPtrW(w, GWLP_HINSTANCE));
  cv.sys = hxui::NewCheck(w, inst, 0, 0, 240, 30, "允许勾选系统目录候选", getConfig().IncludeSystem, onSystemBox);
  cv.list = hxui::NewList(w, inst, 0, 0, 1040, 380, kCleanListID);
  cv.list->SetItemHeight(68);
  cv.list->SetEmpty("没有清理候选", "临时目录与浏览器缓存都已经是干净的");
  ShowWindow(cv.list->Hwnd, SW_HIDE);
  cv.prev = hxui::NewButton(w, inst, 0, 0, 190, 36, kPrevLabel, hxui::BtnDangerGhost, uiPreviewClean);
  cv.prev->SetEnabled(false);
  cv.restore = hxui::NewButton(w, inst, 0, 0, 160, 36, "还原上次清理", hxui::BtnGhost, uiRestoreLast);
  cv.restore->SetEnabled(false);
  // Whether the last batch can be restored is read from its journal once at
  // the start, off the window thread.
  std::thread([w] {
    leaveRestorable();
    PostMessageW(w, kRestorableMsg, 0, 0);
  }).detach();
}

void layoutCleanView(const mainLayout& l) {
  place(cv.sys ? cv.sys->Hwnd : nullptr, l.sysCheck.X, l.sysCheck.Y);
  if (cv.list) hxui::MoveControl(cv.list->Hwnd, l.list.X, l.list.Y, l.list.W, l.list.H);
  place(cv.prev ? cv.prev->Hwnd : nullptr, l.prev.X, l.prev.Y);
  place(cv.restore ? cv.restore->Hwnd : nullptr, l.restore.X, l.restore.Y);
}

void showCleanView(bool shown) {
  cv.shown = shown;
  if (cv.list) ShowWindow(cv.list->Hwnd, shown ? SW_SHOW : SW_HIDE);
  if (shown) {
    rebuildCandidateList();
    refreshCandidatesAsync();
  } else if (!cv.cleanBusy) {
    cv.prev->SetEnabled(false);
  }
}

bool cleanViewMessage(HWND, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case kCandsReadyMsg: candidatesReady(); return true;
    case kCleanDoneMsg: finishClean(); return true;
    case kDryRunDoneMsg: showDryRunPreview(); return true;
    case kRestoreDoneMsg: finishRestore(); return true;
    case kBatchReadMsg: showBatch(); return true;
    case kRestorableMsg:
      if (cv.restorable < 0) takeRestorableCount();
      updateRestoreButton();
      return true;
    case WM_COMMAND:
      if (LOWORD(wp) != kCleanListID) return false;
      if (cv.shown) listCommand(HIWORD(wp));
      return true;
    default: return false;
  }
}

void cleanViewScanPhase(bool scanning) {
  cv.scanning = scanning;
  if (scanning) {
    cv.prev->SetText("扫描完成后可清理");
    cv.prev->SetEnabled(false);
    cv.restore->SetEnabled(false);
  } else {
    cv.prev->SetText(kPrevLabel);
    updateRestoreButton();
  }
}

bool cleanRunning() { return cv.cleanBusy; }

hxui::Button* cleanViewLastButton() { return cv.restore; }

}  // namespace hx::disk
