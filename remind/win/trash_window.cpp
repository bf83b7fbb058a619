// The window "最近删除": the trash of the last seven days, newest first, and
// the way back into the reminder list. Row i is entry i of the store's trash,
// so a row index is the index a restore takes.
#include <windows.h>

#include <vector>

#include "frame/errmsg.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/keys.h"
#include "remind/forms.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "remind/win/shared.h"
#include "remind/win/ui.h"

namespace hx::remind::ui {

using namespace hxui;

namespace {

constexpr int kTrashListID = 2151;
constexpr DWORD kTrashStyle = WS_CAPTION | WS_SYSMENU;

struct TrashWindow {
  HWND hwnd = nullptr;
  List* list = nullptr;
  Button *restore = nullptr, *close = nullptr;
  std::string hint = "选中一条记录后点「恢复选中」即可放回原位置";
  bool hintErr = false;
  int rows = -1;         // rows of the last refresh; -1 before the first
  bool audited = false;  // the layout audit ran on its first showing
};
// Process-wide: the process has one trash window; its window procedure, which
// the system calls without our context, reaches its state here.
TrashWindow tw;

// The standalone program's form: a window of its own on the taskbar, its
// buttons on the background, its own texts and a quieter status line.
bool sa() { return host().form == Form::Standalone; }

void setTrashHint(const std::string& text, bool err) {
  traceShown("最近删除", text);
  tw.hint = text;
  tw.hintErr = err;
  if (tw.hwnd) InvalidateRect(tw.hwnd, nullptr, TRUE);
}

bool hasSelection() { return tw.list && tw.list->sel >= 0 && tw.list->Count() > 0; }

void trashRestoreStandalone() {
  const Host& h = host();
  int sel = tw.list ? tw.list->sel : -1;
  if (sel < 0 || sel >= int(h.store->TrashList().size())) return setTrashHint("请先在清单中选择一条删除记录", true);
  Reminder r;
  bool moved = false;
  if (std::string e = h.store->RestoreTrash(sel, &r, &moved); !e.empty()) return setTrashHint("恢复失败：" + e, true);
  setTrashHint(moved ? "原位置已被占用，已恢复到列表末尾" : "已恢复「" + r.Title + "」到原位置", false);
  setHintColor(moved ? "已恢复「" + r.Title + "」到列表末尾" : "已恢复「" + r.Title + "」", false);
  updateActionBtns();
  reloadList();
  refreshTrashList();
}

void trashRestore() {
  if (sa()) return trashRestoreStandalone();
  if (!hasSelection()) return setTrashHint("请先选中一条记录", true);
  const Host& h = host();
  Reminder r;
  bool moved = false;
  if (std::string e = h.store->RestoreTrash(tw.list->sel, &r, &moved); !e.empty())
    return setTrashHint("恢复失败：" + (h.errMsg ? h.errMsg(e) : e), true);
  refreshTrashList();
  reloadList();
  updateActionBtns();
  setTrashHint(moved ? "原位置已被占用，已恢复到列表末尾：" + r.Title : "已恢复：" + r.Title, false);
}

// Both forms paint through the toolkit's buffer at design coordinates, which
// an enlarged window shows enlarged as a whole, controls and drawing alike.
void paintTrash(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  if (p.dc && cr.W() > 0 && cr.H() > 0) {
    MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
    HDC dc = mem.DC;
    FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
    DrawCard(dc, 20, 52, cr.W() - 40, 280, 10);
    if (sa()) {
      DrawPanelTitle(dc, 20, 14, "最近删除");
      DrawLabel(dc, 24, 386, "删除记录保留 7 天；超期条目在启动时自动清理（清理只写日志）", MUTED);
      DrawHint(dc, 24, 408, tw.hint, tw.hintErr ? AMBER : MUTED);
    } else {
      DrawPanelTitle(dc, 24, 22, "最近删除");
      DrawLabel(dc, 24, 386, tw.hint, tw.hintErr ? AMBER : MUTED);
      DrawHint(dc, 24, 408, "恢复后回到原下标位置；该位置已被占用时追加到列表末尾", MUTED);
    }
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK trashProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintTrash(h); return 0;
    case WM_CLOSE: ShowWindow(h, SW_HIDE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      // With nothing inside focused the window has the keys: Esc closes it
      // as every owned window closes, Tab moves into its controls.
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
    case WM_DESTROY:
      if (sa()) break;
      tw.hwnd = nullptr;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == kTrashListID && HIWORD(wp) == ListSelChanged) {
        bool sel = tw.list && tw.list->sel >= 0;
        tw.restore->SetEnabled(sel);
        if (sel && !sa()) setTrashHint("选中后点「恢复选中」即可放回原位置", false);
        return 0;
      }
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void createTrashWindow() {
  const Host& h = host();
  auto log = [&](const std::string& m) {
    if (h.log) h.log(m);
  };
  // The hub's form; the standalone program's class, icon and style join with it.
  const wchar_t* cls = h.form == Form::Hub ? L"HexiuBoxTrash" : L"HexiuRemindTrash";
  // The program's icon on both forms: the hub's window shows it in its
  // title bar and the task switcher as every other window of the hub does.
  HICON icon = h.icon;
  if (DWORD e = hx::registerWindowClass({cls, trashProc, icon, icon}); e != 0)
    return log("注册最近删除窗口类失败: " + hx::SysErrText(e));
  if (sa()) tw.hint.clear();
  DWORD style = kTrashStyle | WS_CLIPCHILDREN | (sa() ? WS_MINIMIZEBOX : 0);
  HWND w = hx::createSizedWindow(cls, "最近删除", style, 620, 460, sa() ? nullptr : h.owner);
  if (!w) return log("创建最近删除窗口失败: " + hx::SysErrText(GetLastError()));
  tw.hwnd = w;
  hx::enableDarkTitleBar(w);
  tw.list = NewList(w, h.inst, 32, 64, 556, 264, kTrashListID);
  tw.list->SetEmpty(sa() ? "暂无最近删除" : "没有可恢复的删除",
                    "删除的条目保留 7 天，可在此逐条恢复（超期启动时自动清理）");
  InvalidateRect(tw.list->Hwnd, nullptr, FALSE);
  if (sa()) {
    SetClosesOnEsc(w, true);  // it has no owner: Esc closes it all the same
    tw.restore = NewButton(w, h.inst, 32, 344, 140, 0, "恢复选中", BtnPrimary, trashRestore);
    tw.restore->SetEnabled(false);
    tw.close = NewButton(w, h.inst, 496, 344, 92, 0, "关 闭", BtnGhost, [] { ShowWindow(tw.hwnd, SW_HIDE); });
    return;
  }
  tw.restore = NewButton(w, h.inst, 380, 344, 120, 0, "恢复选中", BtnPrimary, trashRestore);
  tw.restore->Surface = CARD;
  tw.restore->SetEnabled(false);
  tw.close = NewButton(w, h.inst, 512, 344, 80, 0, "关 闭", BtnGhost, [] { ShowWindow(tw.hwnd, SW_HIDE); });
  tw.close->Surface = CARD;
  refreshTrashList();
}

void openTrashWindow() {
  if (!tw.hwnd) {
    if (sa()) setHintColor("最近删除窗口未就绪", false);
    return;
  }
  if (sa()) {
    tw.hint.clear();
    refreshTrashList();
    ShowWindow(tw.hwnd, SW_SHOW);
    hx::enableDarkTitleBar(tw.hwnd);
    SetForegroundWindow(tw.hwnd);
    InvalidateRect(tw.hwnd, nullptr, FALSE);
  } else {
    refreshTrashList();
    hx::showChild(tw.hwnd);
  }
  auditFirstShow(tw.hwnd, &tw.audited);
}

void refreshTrashWindowIfOpen() {
  if (tw.hwnd && IsWindowVisible(tw.hwnd)) refreshTrashList();
}

void refreshTrashList() {
  const Host& h = host();
  if (!tw.list || !h.store) return;
  std::vector<ListItem> rows;
  for (const TrashEntry& e : h.store->TrashList()) {
    ListItem it;
    it.Title = e.Item.Title;
    if (sa()) {
      it.Sub = trashRowSubStandalone(e, h.store->clock());
      it.Badge = repeatLabel(e.Item.Repeat);
      it.BadgeColor = ACCENT;
    } else {
      it.Sub = trashRowSub(e, h.store->clock());
    }
    rows.push_back(std::move(it));
  }
  int keep = tw.list->sel;
  tw.list->Reset(rows);
  if (keep >= 0 && keep < int(rows.size())) tw.list->Select(keep);
  tw.restore->SetEnabled(tw.list->sel >= 0 && !rows.empty());
  if (sa()) return;
  // Told when the trash becomes empty, not on every later reload: the
  // store's change message after the last restore would otherwise replace
  // the restore's own outcome at once.
  if (rows.empty() && tw.rows != 0) setTrashHint("回收站是空的；删除条目后会出现在这里（保留 7 天）", false);
  tw.rows = int(rows.size());
}

HWND trashWindow() { return tw.hwnd; }

}  // namespace hx::remind::ui
