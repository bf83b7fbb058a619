// The statistics window "今日统计" (the day's counts and the pet's state, as
// of its opening) and the first-run tip beside the pet, shown while the store
// holds no to-do at all.
#include <windows.h>

#include <algorithm>

#include "app.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/canvas.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"

namespace hx::todo {

namespace {

using namespace hxui;

// Timer ids are per window, so this one need only be unique within the tip window.
constexpr UINT_PTR kTipTimer = 3;
// The pet's line ("宠物：开心（饥饿度 99.9，心情 70.0）") is about 340 pixels
// wide in the 19-pixel face; a 340-pixel window would cut it at its edge.
constexpr int kStatsW = 420;
// Process-wide: the statistics window's and its tip's state (one of each in the process;
// their window procedures, system callbacks, reach it here); UI thread only.
struct StatsWin {
  // Lines joined by '\n', formatted once by showStats; painting reads this and never asks the
  // store or the pet.
  std::string text;
  // Guards showFirstRunTip and hideTip, so a repeated call of either does nothing.
  bool tipOn = false;
} sw;

void paintStats(HWND hwnd) {
  PaintPass pass = BeginPaintB(hwnd);
  MemDC mem = NewMemDC(pass.dc, kStatsW, 240);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, kStatsW, 240));
  DrawPanelTitle(dc, 20, 16, "今日统计");
  DrawCard(dc, 20, 60, kStatsW - 40, 160, 10);
  int i = 0;
  size_t start = 0;
  // Each line, an empty one too, takes a 28-pixel slot: the four lines of showStats land at y 84,
  // 112, 140 and 168, inside the card that ends at 220.
  for (;;) {
    size_t nl = sw.text.find('\n', start);
    std::string line = sw.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) DrawHint(dc, 40, 84 + 28 * i, line, TEXT);
    i++;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK statsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintStats(hwnd); return 0;
    // Hidden, not destroyed: a.hwndStats must stay valid for the next showStats.
    case WM_CLOSE: ShowWindow(hwnd, SW_HIDE); return 0;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) ShowWindow(hwnd, SW_HIDE);
      return 0;
    // paintStats covers the whole area from its memory bitmap, so erasing first would only
    // flicker.
    case WM_ERASEBKGND: return 1;
  }
  return ctlColorProc(hwnd, msg, wp, lp);
}

void paintTip(HWND hwnd) {
  PaintPass pass = BeginPaintB(hwnd);
  MemDC mem = NewMemDC(pass.dc, 328, 132);
  HDC dc = mem.DC;
  // Outside the rounded region nothing shows; the corners take the card's colour.
  FillSolid(dc, CARD, Rect(0, 0, 328, 132));
  DrawCard(dc, 0, 0, 328, 132, 12);
  FillRounded(dc, ACCENT, 20, 18, 3, 88, 2);
  Text(dc, "我是你的待办桌宠", rectT{36, 15, 308, 39}, DTLeft | DTVCenter | DTSingle | DTNoPrefix, TEXT,
       FontAt(-19, 400, kFaceUI));
  Text(dc, "双击我打开「待办管理」\n输入标题点「添加」就是第一条待办\n右键可喂食 / 看统计 / 隐藏到托盘",
       rectT{36, 42, 340, 158}, DTWordBreak | DTNoPrefix, MUTED, FontAt(-17, 400, kFaceUI));
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK tipProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintTip(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
      if (wp == kTipTimer) hideTip();
      return 0;
    case WM_CLOSE: hideTip(); return 0;
    case WM_LBUTTONDOWN:
      hideTip();
      showManage();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void createStatsWindow() {
  App& a = app();
  registerClass(L"HexiuTodoStats", statsProc, 0, true, "注册统计窗口类失败");
  a.hwndStats = createDialogWindowEx(L"HexiuTodoStats", "禾岫宠物待办 - 统计", kStatsW, 240, 0);
  if (AuditEnabled()) AuditHost(a.hwndStats);
}

void showStats() {
  App& a = app();
  auto st = a.store->Stats();
  json::Value snap = a.pet->snapshot();
  // The text has to be in place before the window is invalidated, because WM_PAINT draws whatever
  // sw.text holds then.
  sw.text = Format("未完成：%d\n今天：%d    逾期：%d\n今日完成：%d    累计完成：%d\n宠物：%s（饥饿度 %.1f，心情 %.1f）",
                   st["open"], st["today"], st["overdue"], st["done_today"], st["done_total"],
                   snap["state_text"].get<std::string>(), snap["hunger"].get<double>(), snap["mood"].get<double>());
  logInfo("UI: 今日统计：%s", sw.text);
  // The window may already be on screen with older counts; showing it again would not repaint it.
  InvalidateRect(a.hwndStats, nullptr, FALSE);
  ShowWindow(a.hwndStats, SW_SHOW);
  enableDarkTitleBar(a.hwndStats);
  SetForegroundWindow(a.hwndStats);
}

void createTipWindow() {
  App& a = app();
  if (DWORD e = registerWindowClass({.name = L"HexiuTodoTip", .proc = tipProc, .style = 0})) {
    logInfo("注册首屏提示窗类失败: %v", int64_t(e));
    return;
  }
  HWND h = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"HexiuTodoTip", L"待办桌宠提示", WS_POPUP, 0, 0, 328, 132,
                           nullptr, nullptr, a.inst, nullptr);
  if (!h) {
    logInfo("创建首屏提示窗失败: %v", int64_t(GetLastError()));
    return;
  }
  // The region leaves out its right and bottom edges, so 329 x 133 covers the 328 x 132 window.
  // Once set, the region belongs to the system and must not be deleted here.
  if (HRGN rgn = CreateRoundRectRgn(0, 0, 329, 133, 16, 16)) SetWindowRgn(h, rgn, TRUE);
  // Stored only on success: while it is null, showing and hiding the tip both return at once, so a
  // failed creation costs no more than the tip.
  a.hwndTip = h;
}

bool tipShouldShow() {
  const Store& s = *app().store;
  // "inbox" lists what is not done and "done" the rest, so two empty lists mean no to-do at all;
  // deleted ones do not count.
  return s.List("inbox", "").empty() && s.List("done", "").empty();
}

void showFirstRunTip() {
  App& a = app();
  if (!a.hwndTip || sw.tipOn) return;
  RECT r;
  GetWindowRect(a.hwndPet.load(), &r);
  // Up and to the left of the pet, at least 8 pixels from the screen origin. A pet at (1000, 600)
  // puts the tip at (832, 460); being 132 high, it ends 8 pixels above the pet. A pet at (100, 50)
  // gives (8, 8).
  int x = std::max<int>(8, r.left - 168), y = std::max<int>(8, r.top - 140);
  SetWindowPos(a.hwndTip, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(a.hwndTip, SW_SHOWNA);
  sw.tipOn = true;
  // The tip goes away by itself after 20 seconds; hideTip stops the timer, which would otherwise
  // keep firing.
  SetTimer(a.hwndTip, kTipTimer, 20000, nullptr);
  logInfo("UI: 首屏引导气泡已显示 x=%d y=%d", x, y);
}

void hideTip() {
  App& a = app();
  if (!a.hwndTip || !sw.tipOn) return;
  KillTimer(a.hwndTip, kTipTimer);
  ShowWindow(a.hwndTip, SW_HIDE);
  sw.tipOn = false;
  logInfo("UI: 首屏引导气泡已隐藏");
}

}  // namespace hx::todo
