// Due reminders: a background scan every 30 seconds queues the open to-dos
// due by today that were not reminded today; the UI thread shows them one at
// a time in a small always-on-top popup (done, acknowledge, again in ten
// minutes) while the pet hops.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "app.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/layout_audit.h"
#include "hxui/theme.h"

namespace hx::todo {

namespace {

using namespace hxui;

// Process-wide: the reminder window's own state (one window of the process; its window
// procedure, a system callback, reaches it here); touched on the UI thread only.
struct RemindWin {
  RemindItem item;  // the reminder it shows, empty while hidden
} rw;

void hideRemindWindow() {
  App& a = app();
  a.pet->markReminded(rw.item.id, Write::Background);
  logInfo("UI: 提醒窗关闭 id=%d", rw.item.id);
  rw.item = {};
  ShowWindow(a.hwndRemind, SW_HIDE);
  if (HWND p = a.hwndPet.load()) PostMessageW(p, kMsgRemind, 0, 0);
}

void showRemindWindow(const RemindItem& it) {
  App& a = app();
  rw.item = it;
  InvalidateRect(a.hwndRemind, nullptr, FALSE);
  ShowWindow(a.hwndRemind, SW_SHOWNOACTIVATE);
  enableDarkTitleBar(a.hwndRemind);
  petJump();
  MessageBeep(MB_ICONEXCLAMATION);
  logInfo("UI: 提醒窗显示 id=%d %s · %s", it.id, it.title, it.due);
}

void remindDone() {
  if (rw.item.id > 0 && app().store->Toggle(rw.item.id, nullptr).empty()) petJump();
  hideRemindWindow();
}

void remindLater() {
  RemindItem it = rw.item;
  it.again = true;
  std::thread([it] {
    Sleep(600 * 1000);
    enqueueRemind(it);
  }).detach();
  hideRemindWindow();
}

void paintRemind(HWND hwnd) {
  PaintPass pass = BeginPaintB(hwnd);
  MemDC mem = NewMemDC(pass.dc, 424, 240);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, 424, 240));
  DrawCard(dc, 16, 16, 392, 164, 10);
  FillRounded(dc, ACCENT, 32, 36, 44, 44, 10);
  HFONT big = FontAt(-27, 600, kFaceUI);
  Text(dc, "♥", rectT{32, 36, 76, 80}, DTCenter | DTVCenter | DTSingle | DTNoPrefix, TEXT, big);
  Text(dc, "待办提醒", rectT{92, 32, 332, 66}, DTLeft | DTVCenter | DTSingle | DTNoPrefix, TEXT, big);
  if (!rw.item.title.empty())
    Text(dc, rw.item.title, rectT{92, 66, 388, 120}, DTWordBreak | DTNoPrefix, TEXT, FontAt(-19, 400, kFaceUI));
  if (!rw.item.due.empty())
    Text(dc, rw.item.due, rectT{92, 126, 388, 150}, DTSingle | DTVCenter | DTEllipsis | DTNoPrefix, MUTED,
         FontAt(-17, 400, kFaceUI));
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK remindProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintRemind(hwnd); return 0;
    case WM_CLOSE: hideRemindWindow(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
  }
  return ctlColorProc(hwnd, msg, wp, lp);
}

void scanReminders() {
  App& a = app();
  for (const RemindItem& it : dueReminders(*a.store, *a.pet)) enqueueRemind(it);
}

}  // namespace

void createRemindWindow() {
  App& a = app();
  registerClass(L"HexiuTodoRemind", remindProc, 0, true, "注册提醒窗口类失败");
  HWND h = a.hwndRemind = createDialogWindowEx(L"HexiuTodoRemind", "禾岫宠物待办 - 提醒", 424, 240, WS_EX_TOPMOST);
  // The row is 16 + 110 + 12 + 110 + 12 + 148 + 16 wide; a font whose
  // "10分钟后再提醒" needs more than 148 pixels would push that button past
  // the edge, so it keeps its natural width at the right margin and the two
  // others share what is left.
  int lw = std::max(148, ButtonWidth("10分钟后再提醒", ""));
  int each = std::min(110, (424 - 16 - 12 - 12 - 16 - lw) / 2);
  NewButton(h, a.inst, 16, 192, each, 34, "完成", BtnPrimary, remindDone);
  NewButton(h, a.inst, 16 + each + 12, 192, each, 34, "知道了", BtnGhost, hideRemindWindow);
  NewButton(h, a.inst, 424 - 16 - lw, 192, lw, 34, "10分钟后再提醒", BtnGhost, remindLater);
  // It has no owner, yet it is a popup one dismisses: Esc closes it as 知道了 does.
  SetClosesOnEsc(h, true);
  if (AuditEnabled()) AuditHost(h);
}

void startRemindLoop() {
  std::thread([] {
    Sleep(3000);
    for (;;) {
      if (!app().quitting) scanReminders();
      Sleep(30000);
    }
  }).detach();
}

void enqueueRemind(const RemindItem& it) {
  App& a = app();
  a.queue.push(it);
  if (HWND p = a.hwndPet.load(); p && !a.quitting) PostMessageW(p, kMsgRemind, 0, 0);
}

void pumpRemind() {
  App& a = app();
  if (a.hwndRemind && IsWindowVisible(a.hwndRemind)) return;
  // An entry whose to-do was closed today while it waited is not shown again.
  while (auto it = a.queue.tryPop()) {
    if (it->id > 0 && !it->again && a.pet->remindedOn(it->id) == a.store->Today()) continue;
    showRemindWindow(*it);
    return;
  }
}

}  // namespace hx::todo
