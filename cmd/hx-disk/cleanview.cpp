#include "cleanview.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "clean.h"
#include "hxui/button.h"
#include "hxui/check.h"
#include "hxui/dpi.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "settings.h"
#include "win.h"

namespace hx::disk {
namespace {

struct View {
  HWND parent = nullptr;
  hxui::List* list = nullptr;
  hxui::Button *prev = nullptr, *restore = nullptr;
  hxui::Check* sys = nullptr;
  bool shown = false;
  std::vector<std::string> rowIDs;  // the candidate id of each row
};
View cv;

// Outcomes handed over by workers.
std::mutex slotMu;
CandidateList candSlot;
std::string workerStatus;
std::atomic<bool> busy{false};

void postStatus(const std::string& s) {
  {
    std::lock_guard<std::mutex> lk(slotMu);
    workerStatus = s;
  }
  if (cv.parent) PostMessageW(cv.parent, kCleanDoneMsg, 0, 0);
}

void renderClean() {
  CandidateList cands;
  {
    std::lock_guard<std::mutex> lk(slotMu);
    cands = candSlot;
  }
  std::vector<hxui::ListItem> rows;
  cv.rowIDs.clear();
  if (cands)
    for (const Candidate& c : *cands) {
      hxui::ListItem it;
      it.Title = c.Name;
      it.Sub = Format("%s · %s 个文件 · 最后修改 %s · %s", humanSize(c.Size), humanCount(c.Files), c.LastWrite, c.Path);
      it.Badge = c.TierLabel;
      it.BadgeColor = c.Tier == "A" ? hxui::GREEN : c.Tier == "B" ? hxui::ACCENT : hxui::MUTED;
      rows.push_back(it);
      cv.rowIDs.push_back(c.ID);
    }
  cv.list->SetEmpty(cands ? "没有可清理的候选" : "正在探测清理候选…", "按规则表查找临时文件、缓存、旧日志等");
  cv.list->Reset(rows);
  if (cands)
    for (size_t i = 0; i < cands->size(); ++i)
      if ((*cands)[i].DefaultChecked) cv.list->checked.insert(int(i));
  InvalidateRect(cv.list->Hwnd, nullptr, FALSE);
}

void loadCandidates() {
  if (busy.exchange(true)) return;
  bool sys = getConfig().IncludeSystem;
  std::thread([sys] {
    CandidateList l = collectCandidates(sys);
    {
      std::lock_guard<std::mutex> lk(slotMu);
      candSlot = l;
    }
    busy = false;
    if (cv.parent) PostMessageW(cv.parent, kCandsReadyMsg, 0, 0);
  }).detach();
}

std::vector<std::string> checkedIDs() {
  std::vector<std::string> ids;
  for (int i : cv.list->CheckedIndexes())
    if (size_t(i) < cv.rowIDs.size()) ids.push_back(cv.rowIDs[size_t(i)]);
  return ids;
}

void uiPreviewClean() {
  if (busy.load()) return setStatus("正在处理，请稍候…");
  std::vector<std::string> ids = checkedIDs();
  if (ids.empty()) return setStatus("请先勾选要清理的候选");
  CandidateList cands;
  {
    std::lock_guard<std::mutex> lk(slotMu);
    cands = candSlot;
  }
  if (!cands) return;
  std::vector<DryRunItem> items;
  int64_t bytes = 0;
  for (const auto& id : ids)
    for (const Candidate& c : *cands)
      if (c.ID == id && c.Selectable) {
        items.push_back(dryRunCandidate(c));
        bytes += items.back().Bytes;
      }
  if (items.empty()) return setStatus("所选候选均为只报告项，不提供删除入口");
  DryRunSummary s = summarizeDryRun(items);
  std::string ask = Format("预演：%d 项候选，可删 %s 个文件（%s）；%s。\n\n确认移入系统回收站？", s.Candidates,
                           humanCount(s.Deletable), humanSize(bytes), s.Text);
  if (MessageBoxW(cv.parent, Widen(ask).c_str(), L"禾岫空间管家", MB_YESNO | MB_ICONWARNING) != IDYES)
    return setStatus("已取消清理，未删除任何文件");
  busy = true;
  setStatus("清理中…");
  bool sys = getConfig().IncludeSystem;
  std::thread([ids, sys] {
    CleanReport r = cleanCandidates(ids, sys);
    setLastClean(r);
    busy = false;
    postStatus(Format("清理完成：成功 %d，失败 %d，释放 %s（批次 %s）", r.Succeeded, r.Failed, humanSize(r.FreedBytes),
                      r.BatchID));
  }).detach();
}

void uiRestore() {
  if (busy.exchange(true)) return setStatus("正在处理，请稍候…");
  setStatus("还原中…");
  std::thread([] {
    auto b = latestBatch();
    if (!b) {
      busy = false;
      return postStatus("还没有清理记录，无可还原");
    }
    RestoreReport r = restoreBatch(&*b);
    setLastRestore(r);
    busy = false;
    postStatus(Format("还原批次 %s：还原 %d，失败 %d，哈希一致 %d，不一致 %d", r.BatchID, r.Restored, r.Failed,
                      r.HashMatch, r.HashDiff));
  }).detach();
}

// A control at (x, y) in design pixels keeping the size it has.
void place(HWND h, int x, int y) {
  if (h) SetWindowPos(h, nullptr, hxui::Scale(x), hxui::Scale(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void createCleanView(HWND w) {
  cv.parent = w;
  HINSTANCE inst = HINSTANCE(GetWindowLongPtrW(w, GWLP_HINSTANCE));
  // Whether system-folder candidates may be chosen: saved at once and the
  // clean view collected again with it.
  cv.sys = hxui::NewCheck(w, inst, 0, 0, 240, 30, "允许勾选系统目录候选", getConfig().IncludeSystem, [](bool on) {
    Config c = getConfig();
    c.IncludeSystem = on;
    if (std::string err = setConfig(c); !err.empty()) setStatus("保存配置失败：" + err);
    if (cv.shown) loadCandidates();
  });
  cv.list = hxui::NewList(w, inst, 0, 0, 1040, 380, kCleanListID);
  cv.list->SetItemHeight(68);
  cv.list->SetMulti(true);
  ShowWindow(cv.list->Hwnd, SW_HIDE);
  cv.prev = hxui::NewButton(w, inst, 0, 0, 190, 36, "预览所选清理", hxui::BtnDangerGhost, uiPreviewClean);
  cv.prev->SetEnabled(false);
  cv.restore = hxui::NewButton(w, inst, 0, 0, 160, 36, "还原上次清理", hxui::BtnGhost, uiRestore);
}

void layoutCleanView(HWND, const RECT& a) {
  int tabsY = a.top - 36 - 8;
  place(cv.sys ? cv.sys->Hwnd : nullptr, std::max<int>(a.right + 20 - 260, 360), tabsY + 6);
  if (cv.list) hxui::MoveControl(cv.list->Hwnd, a.left, a.top, a.right - a.left, a.bottom - a.top);
  place(cv.prev ? cv.prev->Hwnd : nullptr, 20, a.bottom + 28);
  place(cv.restore ? cv.restore->Hwnd : nullptr, 218, a.bottom + 28);
}

void showCleanView(bool shown) {
  cv.shown = shown;
  if (cv.list) ShowWindow(cv.list->Hwnd, shown ? SW_SHOW : SW_HIDE);
  cv.prev->SetEnabled(shown);
  if (shown) {
    renderClean();
    loadCandidates();
  }
}

bool cleanViewMessage(HWND, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case kCandsReadyMsg:
      if (cv.shown) renderClean();
      return true;
    case kCleanDoneMsg: {
      std::string s;
      {
        std::lock_guard<std::mutex> lk(slotMu);
        s = workerStatus;
      }
      setStatus(s);
      if (cv.shown) loadCandidates();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace hx::disk
