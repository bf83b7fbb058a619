// The recently-deleted window: a small fixed window owned by the main window,
// created on first use and afterwards only hidden and shown again. Every
// message it has goes to the main window's status line.
#include "trashwin.h"

#include <vector>

#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "vault.h"
#include "window.h"
#include "winlogic.h"

namespace hx::pass {
namespace {

constexpr int kTrashListID = 211;
constexpr int kTrashW = 620, kTrashH = 460;

// The recently-deleted window: made on first open, hidden between opens.
struct TrashWin {
  HWND hwnd = nullptr;
  bool visible = false;
  hxui::List* list = nullptr;
  hxui::Button* restore = nullptr;
  int broken = 0;  // entries the last listing could not decrypt
};
// Process-wide: the process has one trash window; its window procedure, which
// the system calls without our context, reaches its state here.
TrashWin trash;

// 恢复选中 acts on the selected row: without one it stays disabled.
void syncRestoreButton() {
  if (!trash.restore) return;
  int row = trash.list->Selected();
  trash.restore->SetEnabled(row >= 0 && row < trash.list->Count());
}

void refreshTrashList() {
  Vault* v = windowVault();
  std::vector<TrashView> views = v->TrashList(&trash.broken);
  std::vector<hxui::ListItem> rows;
  for (const TrashView& t : views) {
    hxui::ListItem it;
    it.Title = t.entry.Title;
    it.Sub = Format("删除于 %s · 原第 %d 位 · %s", storedMinute(t.DeletedText), t.Index + 1, trashSourceName(t.Source));
    if (!t.entry.Category.empty()) {
      it.Badge = t.entry.Category;
      it.BadgeColor = categoryColour(t.entry.Category);
    }
    rows.push_back(std::move(it));
  }
  trash.list->Reset(rows);
  if (rows.empty()) {
    trash.list->SetEmptyText("没有可恢复的删除", "删除的条目保留 7 天，可在此逐条恢复");
    InvalidateRect(trash.list->Hwnd, nullptr, FALSE);
  }
  syncRestoreButton();
}

void trashRestore() {
  int row = trash.list ? trash.list->Selected() : -1;
  if (row < 0 || row >= trash.list->Count()) return mainSetVaultStatus("请先选择要恢复的条目");
  bool toEnd = false;
  Entry e;
  if (Status s = windowVault()->RestoreTrash(row, &toEnd, &e)) return mainSetVaultStatus("恢复失败：" + s.msg);
  mainRefreshAfterRestore();
  mainSetVaultStatus(toEnd ? Format("原位置已被占用，已恢复到列表末尾：「%s」", e.Title)
                           : Format("已恢复「%s」", e.Title));
}

void paintTrash(HWND hwnd) {
  hxui::PaintPass p = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  // Drawn in a buffer: under a forced scale it maps the design units onto
  // the enlarged window, as the controls are.
  hxui::MemDC mem = hxui::NewMemDC(p.dc, rc.W(), rc.H());
  HDC dc = mem.DC;
  int w = rc.W();
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, rc.W(), rc.H()));
  hxui::DrawPanelTitle(dc, 24, 22, "最近删除");
  hxui::DrawCard(dc, 20, 52, w - 40, 280, 10);
  hxui::DrawLabel(dc, 24, 386, "列表按删除时间倒序，最新在最上面", hxui::MUTED);
  std::string hint =
      trash.broken > 0
          ? Format("有 %d 条无法解密（主密码不匹配或文件损坏），已跳过；其余条目可正常恢复。", trash.broken)
          : std::string("条目保留 7 天，过期自动清理；恢复时尽量插回原位置，原位置被占用则落末尾。");
  hxui::Text(dc, hint, hxui::rectT{24, 408, w - 24, 448}, hxui::DTWordBreak | hxui::DTNoPrefix, hxui::MUTED,
             hxui::FontSmall());
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, p);
}

void hideTrash() {
  trash.visible = false;
  if (!trash.hwnd) return;
  // Hiding the active window hands activation back to the main window, so
  // the keyboard goes on where the user works next.
  bool active = GetActiveWindow() == trash.hwnd;
  ShowWindow(trash.hwnd, SW_HIDE);
  if (active && IsWindowVisible(mainWindow())) SetActiveWindow(mainWindow());
}

LRESULT CALLBACK trashProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintTrash(hwnd); return 0;
    case WM_CLOSE: hideTrash(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      // With no control focused the keys come here: Esc closes the window.
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_COMMAND:
      // The buttons' actions by id, as on the main window.
      if (HIWORD(wp) == 0 && LOWORD(wp) == kCmdTrashRestore) trashRestore();
      else if (HIWORD(wp) == 0 && LOWORD(wp) == kCmdTrashClose) closeTrashWindow();
      else if (LOWORD(wp) == kTrashListID && HIWORD(wp) == hxui::ListSelChanged) syncRestoreButton();
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool createTrashWindow() {
  static const wchar_t cls[] = L"HXPASS_TRASH";
  auto [big, small] = winIconPair(mainAppIcon());
  DWORD err = registerWindowClass({cls, trashProc, big, small, 0});
  if (err && err != ERROR_CLASS_ALREADY_EXISTS) return false;
  trash.hwnd = createSizedWindow(cls, "最近删除", WS_CAPTION | WS_SYSMENU, kTrashW, kTrashH, mainWindow());
  if (!trash.hwnd) return false;
  enableDarkTitleBar(trash.hwnd);
  winIconApply(trash.hwnd, big, small);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  trash.list = hxui::NewList(trash.hwnd, inst, 32, 64, 556, 264, kTrashListID);
  hxui::Button* restore =
      hxui::NewButton(trash.hwnd, inst, 380, 344, 120, 0, "恢复选中", hxui::BtnPrimary, trashRestore);
  hxui::Button* close = hxui::NewButton(trash.hwnd, inst, 512, 344, 80, 0, "关 闭", hxui::BtnGhost, closeTrashWindow);
  restore->Surface = close->Surface = hxui::CARD;
  trash.restore = restore;
  MoveWindow(restore->Hwnd, 380, 344, 120, 36, TRUE);
  MoveWindow(close->Hwnd, 512, 344, 80, 36, TRUE);
  return true;
}

}  // namespace

void showTrashWindow() {
  Vault* v = windowVault();
  if (!v || !v->Unlocked()) return mainSetVaultStatus("密码库未解锁，无法查看最近删除");
  if (!trash.hwnd && !createTrashWindow()) return mainSetVaultStatus("最近删除窗口创建失败");
  refreshTrashList();
  ShowWindow(trash.hwnd, SW_SHOW);
  SetForegroundWindow(trash.hwnd);
  trash.visible = true;
  InvalidateRect(trash.hwnd, nullptr, TRUE);
  if (hxui::AuditEnabled()) hxui::auditHost(trash.hwnd, false);
}

void closeTrashWindow() { hideTrash(); }

void refreshTrashWindowIfOpen() {
  if (!trash.hwnd || !trash.visible) return;
  Vault* v = windowVault();
  if (v && v->Unlocked()) {
    refreshTrashList();
    InvalidateRect(trash.hwnd, nullptr, FALSE);
  } else {
    hideTrash();
  }
}

}  // namespace hx::pass
