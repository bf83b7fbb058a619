// hx-remind's alert popup: fixed layout, one queued alert at a time, shown
// near the bottom-right of the screen (or beside the pet while it shows) and
// never remembered where it was dragged. Main thread only.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "cmd/hx-remind/window.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "pet/win/pet.h"
#include "remind/alert_model.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::remind_app {

using namespace hxui;

namespace {

constexpr DWORD kStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
constexpr int kW = 440, kH = 260;
constexpr COLORREF kWhite = 0xFFFFFF;

// Process-wide: the process has one alert popup; its window procedure, which
// the system calls without our context, reaches its state here.
struct AlertState {
  HWND hwnd = nullptr;
  Button *know = nullptr, *later = nullptr, *mute = nullptr;
  remind::AlertItem cur;
  remind::AlertFace face;
  bool audited = false;  // the layout audit ran on its first showing
} al;

HFONT titleFont() {
  return FontAt(-27, 600, kFaceUI);  // the toolkit keeps one font per face and size
}
HFONT bellFont() { return FontAt(-30, 400, kFaceIcon); }

void hideAlert() {
  al.cur = {};
  if (al.hwnd) ShowWindow(al.hwnd, SW_HIDE);
  if (app.mainWnd) PostMessageW(app.mainWnd, kMsgPump, 0, 0);
}

void alertLater() {
  if (al.cur.kind == "reminder" && al.cur.id > 0) {
    int64_t mins = al.cur.snoozeMin < 1 ? 10 : al.cur.snoozeMin;
    if (std::string e = app.store->Snooze(al.cur.id, std::chrono::minutes(mins)); !e.empty())
      hx::LogLine("稍后提醒登记失败: " + e);
  }
  hideAlert();
}

void alertMute() {
  if (al.cur.kind == "reminder" && al.cur.id > 0)
    if (std::string e = app.store->MuteToday(al.cur.id); !e.empty()) hx::LogLine("今日不再提醒登记失败: " + e);
  hideAlert();
}

void paintAlert(HWND h) {
  PaintPass p = BeginPaintB(h);
  if (p.dc) {
    MemDC mem = NewMemDC(p.dc, kW, kH);
    HDC dc = mem.DC;
    FillSolid(dc, BG, Rect(0, 0, kW, kH));
    DrawCard(dc, 16, 16, 408, 228, 10);
    FillRounded(dc, ACCENT, 32, 32, 64, 64, 14);
    remind::ui::drawBell(dc, RECT{32, 32, 96, 96}, kWhite, bellFont());
    // The title face's line is 31 tall: its band holds it whole, about the same middle.
    Text(dc, al.face.title, rectT{112, 34, 408, 67}, DTSingle | DTVCenter | DTNoPrefix | DTEllipsis, TEXT, titleFont());
    Text(dc, al.face.detail, rectT{112, 72, 408, 152}, DTNoPrefix, TEXT, FontUI());
    if (!al.face.when.empty()) Text(dc, al.face.when, rectT{112, 156, 408, 178}, DTNoPrefix, MUTED, FontSmall());
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(h, p);
}

LRESULT CALLBACK alertProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintAlert(h); return 0;
    case WM_CLOSE: hideAlert(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Clicked into, the popup has the keys: Esc dismisses it as 知道了
      // does, Enter presses 知道了.
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Placed by the window's whole outer size, as it is now: an enlarged popup
// is larger than its design, and its frame lies outside the client. Beside
// the pet while it shows, the work area's corner otherwise, always inside
// the work area.
void placeAlert(bool petUp) {
  RECT wr{};
  GetWindowRect(al.hwnd, &wr);
  int ow = wr.right - wr.left, oh = wr.bottom - wr.top;
  RECT wa = hx::workArea();
  if (wa.right <= wa.left || wa.bottom <= wa.top)
    wa = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int x = wa.right - 500, y = wa.bottom - 400;
  if (petUp) {
    pet::Point pp = pet::petPos();
    x = pp.x + 180, y = pp.y + 180;
  }
  x = std::max(std::min(x, int(wa.right) - 8 - ow), int(wa.left) + 8);
  y = std::max(std::min(y, int(wa.bottom) - 8 - oh), int(wa.top) + 8);
  if (x != wr.left || y != wr.top) SetWindowPos(al.hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

Button* alertButton(const char* label, int x, int w, int variant, void (*click)()) {
  Button* b = NewButton(al.hwnd, app.inst, x, 204, w, 0, label, variant, click);
  if (b) b->Surface = CARD;
  return b;
}

}  // namespace

bool registerAlertClass() {
  if (DWORD e = hx::registerWindowClass({L"HexiuRemindAlert", alertProc, app.icon, app.icon}); e != 0)
    hx::FatalLine("注册提醒弹窗类失败: " + hx::SysErrText(e));
  return true;
}

void createAlertWindow() {
  RECT r{0, 0, kW, kH};
  AdjustWindowRect(&r, kStyle, FALSE);
  al.hwnd = CreateWindowExW(WS_EX_TOPMOST, L"HexiuRemindAlert", L"禾岫提醒", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, app.inst, nullptr);
  if (!al.hwnd) hx::FatalLine("创建提醒弹窗失败: " + hx::SysErrText(GetLastError()));
  hx::enableDarkTitleBar(al.hwnd);
  al.know = alertButton("知道了", 32, 112, BtnPrimary, hideAlert);
  al.later = alertButton("稍后10分钟", 156, 122, BtnGhost, alertLater);
  al.mute = alertButton("今日不再提醒", 290, 118, BtnGhost, alertMute);
  SetClosesOnEsc(al.hwnd, true);  // it has no owner
  if (al.know) SetMainButton(al.hwnd, al.know->Hwnd);
}

HWND alertWindow() { return al.hwnd; }

void showAlert(const remind::AlertItem& a) {
  if (!al.hwnd) return;
  al.cur = a;
  al.face = remind::alertFace(a);
  bool reminder = a.kind == "reminder";
  for (Button* b : {al.later, al.mute})
    if (b && b->Hwnd) {
      ShowWindow(b->Hwnd, reminder ? SW_SHOW : SW_HIDE);
      b->SetEnabled(al.face.actions);
    }
  if (!al.face.laterLabel.empty() && al.later) al.later->SetText(al.face.laterLabel);
  if (!reminder) al.face.when.clear();

  HWND pw = pet::petWindow();
  bool petUp = pw && IsWindowVisible(pw);
  placeAlert(petUp);
  // The popup takes the keys: 知道了 has the focus, Enter presses it and
  // Esc dismisses the alert as it does.
  ShowWindow(al.hwnd, SW_SHOW);
  // A first showing may enlarge the window (a forced scale): placed again
  // by the size it now has.
  placeAlert(petUp);
  SetForegroundWindow(al.hwnd);
  if (al.know && al.know->Hwnd) SetFocus(al.know->Hwnd);
  InvalidateRect(al.hwnd, nullptr, FALSE);
  if (!al.audited && AuditEnabled()) {
    al.audited = true;
    UpdateWindow(al.hwnd);
    AuditHost(al.hwnd);
  }
  if (app.settings->Get().Sound) MessageBeep(MB_ICONEXCLAMATION);
  app.tray.balloon(al.face.title, a.detail);
  if (petUp) petMirrorAlert(a);
  hx::LogLine(hx::Format("弹窗显示 kind=%s id=%d 标题=%q", a.kind, a.id, a.title));
}

void pumpAlerts() {
  if (!app.alerts) return;
  remind::PumpAlerts(
      *app.alerts, [] { return al.hwnd && IsWindowVisible(al.hwnd); }, showAlert);
}

}  // namespace hx::remind_app
