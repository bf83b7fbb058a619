// The alert popup: one top-most window made once at start-up and then only
// shown and hidden. It shows one queued alert at a time, sized to its texts,
// in the work area's bottom-right corner or where the user last dragged it.
// Everything here runs on the main thread.
#include <windows.h>

#include <chrono>

#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/pet_glue.h"
#include "cmd/hx-box/window.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/adopt.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/unnest.h"
#include "remind/alert_model.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::box {

using remind::AlertFace;
using remind::AlertFont;
using remind::AlertLayout;
using remind::AlertMeasure;
using remind::AlertPlace;
using remind::AlertRect;
using remind::Settings;
using remind::alertFace;
using remind::alertLayoutLog;
using remind::computeAlertLayout;
using remind::placeAlert;

using namespace hxui;

namespace {

constexpr DWORD kAlertStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
constexpr int kBtnH = 34;

// Process-wide: the process has one alert popup; its window procedure, which
// the system calls without our context, reaches its state here.
struct AlertState {
  HWND hwnd = nullptr;
  Button *know = nullptr, *later = nullptr, *mute = nullptr;
  remind::AlertItem cur;
  AlertFace face;
  int w = 470, h = 280;
} al;

HFONT fontFor(AlertFont f) {
  switch (f) {
    case AlertFont::Title: return FontBold();
    case AlertFont::Body: return FontUI();
    case AlertFont::Small: return FontSmall();
  }
  return FontUI();
}

const AlertMeasure& screenMeasure() {
  static const AlertMeasure m{
      [](AlertFont f, const std::string& s) { return s.empty() ? 0 : TextWidth(fontFor(f), s); },
      [](AlertFont f, const std::string& s, int width) {
        return s.empty() ? 0 : TextHeight(s, width, fontFor(f), DTWordBreak | DTNoPrefix);
      },
      [](AlertFont f) {
        int h = TextHeight("Ag", 200, fontFor(f), DTSingle);
        return (h < 1 ? 16 : h) + Scale(2);
      }};
  return m;
}

int naturalW(const Button* b) { return b && b->Hwnd ? ButtonWidth(b->Text(), "") : 0; }

AlertLayout layoutNow() {
  return computeAlertLayout(al.face.title, al.face.detail, al.face.when,
                            {naturalW(al.know), naturalW(al.later), naturalW(al.mute)}, screenMeasure());
}

// Screen pixels for a length of the layout: an enlarged popup shows its
// layout that many times larger, so its window is sized in those pixels.
int screenPx(int n) {
  double f = forcedScaleOf(al.hwnd);
  return f > 1 ? RoundHalfAway(n * f) : n;
}

// The window's outer size for a client size of the layout.
SIZE alertOuter(int cw, int ch) {
  RECT r{0, 0, screenPx(cw), screenPx(ch)};
  AdjustWindowRect(&r, kAlertStyle, FALSE);
  return {r.right - r.left, r.bottom - r.top};
}

void alertResizeClient(int cw, int ch) {
  SIZE o = alertOuter(cw, ch);
  SetWindowPos(al.hwnd, nullptr, 0, 0, o.cx, o.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void moveAlertButtons(const AlertLayout& l) {
  Button* bs[3] = {al.know, al.later, al.mute};
  for (size_t i = 0; i < 3; ++i)
    if (bs[i] && bs[i]->Hwnd)
      SetWindowPos(bs[i]->Hwnd, nullptr, l.btnX[i], l.btnY, l.btnW[i], kBtnH, SWP_NOZORDER | SWP_NOACTIVATE);
  // Placed in the layout's units; an enlarged popup shows them enlarged at
  // once, not only from its next paint on.
  if (isForcedHost(al.hwnd)) enforceForcedChildren(al.hwnd);
}

// Lays out the current texts, sizes the window to them and moves the buttons.
AlertLayout applyLayout() {
  AlertLayout l = layoutNow();
  alertResizeClient(l.w, l.h);
  moveAlertButtons(l);
  al.w = l.w;
  al.h = l.h;
  return l;
}

AlertRect toRect(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }

// The desktop's work area; when the system gives none, the primary screen
// less the taskbar.
AlertRect alertWorkArea() {
  RECT r{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0) && r.left < r.right && r.top < r.bottom) return toRect(r);
  RECT bar{};
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  bool known = tray && GetWindowRect(tray, &bar);
  AlertRect b = toRect(bar);
  return remind::screenLessTaskbar(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), known ? &b : nullptr);
}

void hideAlert() {
  al.cur = {};
  if (al.hwnd) ShowWindow(al.hwnd, SW_HIDE);
  if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPump, 0, 0);
}

void alertLater() {
  if (al.cur.kind == "reminder" && al.cur.id > 0 && hub.reminders) {
    int64_t mins = al.cur.snoozeMin < 1 ? 10 : al.cur.snoozeMin;
    if (std::string e = hub.reminders->Snooze(al.cur.id, std::chrono::minutes(mins)); !e.empty())
      hx::LogLine("稍后提醒登记失败: " + e);
    else hx::LogLine(hx::Format("稍后提醒 id=%d 间隔=%d分钟", al.cur.id, mins));
  }
  hideAlert();
}

void alertMute() {
  if (al.cur.kind == "reminder" && al.cur.id > 0 && hub.reminders) {
    if (std::string e = hub.reminders->MuteToday(al.cur.id); !e.empty()) hx::LogLine("今日不再提醒登记失败: " + e);
  }
  hideAlert();
}

void paintAlert(HWND h) {
  PaintPass p = BeginPaintB(h);
  rectT cr = clientRect(h);
  if (!p.dc || cr.W() <= 0 || cr.H() <= 0) {
    EndPaintB(h, p);
    return;
  }
  MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = mem.DC;
  AlertLayout l = layoutNow();
  FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
  DrawCard(dc, l.card.l, l.card.t, l.card.r - l.card.l, l.card.b - l.card.t, 10);
  FillRounded(dc, ACCENT, l.icon.l, l.icon.t, l.icon.r - l.icon.l, l.icon.b - l.icon.t, Scale(9));
  auto r = [](const AlertRect& a) { return rectT{a.l, a.t, a.r, a.b}; };
  constexpr UINT kLine = DTVCenter | DTSingle | DTNoPrefix | DTEllipsis;
  remind::ui::drawBell(dc, RECT{l.icon.l, l.icon.t, l.icon.r, l.icon.b}, TEXT, FontIcon());
  Text(dc, al.face.title, r(l.title), kLine, TEXT, FontBold());
  if (!l.bodyText.empty()) {
    // The body's box is exactly its wrapped height; the line gap below it
    // (inside the space before the when line) keeps the last line's
    // descenders clear of the clip edge.
    rectT body = r(l.body);
    body.B += Scale(2);
    Text(dc, l.bodyText, body, DTWordBreak | DTNoPrefix, TEXT, FontUI());
  }
  if (!al.face.when.empty()) Text(dc, al.face.when, r(l.when), kLine, MUTED, FontSmall());
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(h, p);
}

void rememberPlace(HWND h) {
  RECT wr;
  if (!GetWindowRect(h, &wr) || !hub.settings) return;
  std::string e = hub.settings->Update([&](Settings& s) {
    s.AlertX = wr.left;
    s.AlertY = wr.top;
    s.AlertCustom = true;
  });
  if (!e.empty()) {
    hx::LogLine("保存弹窗位置失败: " + e);
    return;
  }
  hx::LogLine(hx::Format("弹窗位置已记住: %d,%d", int64_t(wr.left), int64_t(wr.top)));
}

LRESULT CALLBACK alertProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_PAINT: paintAlert(h); return 0;
    case WM_CLOSE: hideAlert(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_EXITSIZEMOVE: rememberPlace(h); return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Clicked into, the popup has the keys: Esc dismisses it as 知道了
      // does, Enter presses 知道了.
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

Button* alertButton(const char* label, int w, int variant, void (*click)()) {
  ButtonArgs a;
  a.parent = al.hwnd;
  a.inst = hub.inst;
  a.w = w;
  a.h = kBtnH;
  a.text = label;
  a.variant = variant;
  a.onClick = click;
  Button* b = CreateButton(a);
  if (b) b->Surface = CARD;
  return b;
}

}  // namespace

bool registerAlertClass() {
  if (DWORD e = hx::registerWindowClass({L"HexiuBoxAlert", alertProc, hub.trayIcon, hub.trayIcon}); e != 0) {
    hx::LogLine("注册提醒弹窗类失败: " + hx::SysErrText(e));
    return false;
  }
  return true;
}

void createAlertWindow(HINSTANCE inst) {
  SIZE o = alertOuter(al.w, al.h);
  al.hwnd = CreateWindowExW(WS_EX_TOPMOST, L"HexiuBoxAlert", L"提醒", kAlertStyle, CW_USEDEFAULT, CW_USEDEFAULT, o.cx,
                            o.cy, nullptr, nullptr, inst, nullptr);
  if (!al.hwnd) {
    hx::LogLine("创建提醒弹窗失败: " + hx::SysErrText(GetLastError()));
    ExitProcess(1);
  }
  hx::enableDarkTitleBar(al.hwnd);
  al.know = alertButton("知道了", 100, BtnPrimary, hideAlert);
  al.later = alertButton("稍后10分钟", 120, BtnOutline, alertLater);
  al.mute = alertButton("今日不再提醒", 130, BtnText, alertMute);
  SetClosesOnEsc(al.hwnd, true);  // it has no owner
  SetKeepsItsPlace(al.hwnd);      // it opens where the user dragged it
  if (al.know) SetMainButton(al.hwnd, al.know->Hwnd);
  applyLayout();
  // Fitted and enlarged now rather than at its first showing: the first
  // alert is then laid out, sized and placed in the same units as every
  // later one.
  FitHost(al.hwnd);
  applyLayout();
}

HWND alertWindow() { return al.hwnd; }

void showAlert(const remind::AlertItem& a) {
  if (!al.hwnd) return;
  al.cur = a;
  al.face = alertFace(a);
  for (Button* b : {al.later, al.mute}) {
    if (!b || !b->Hwnd) continue;
    ShowWindow(b->Hwnd, SW_SHOW);
    b->SetEnabled(al.face.actions);
  }
  if (!al.face.laterLabel.empty() && al.later) al.later->SetText(al.face.laterLabel);

  AlertLayout l = applyLayout();
  if (l.bodyTrim)
    hx::LogLine(hx::Format("提醒弹窗正文超 2 行，已按实测截断: 实测宽=%d 可用宽=%d", l.bodyMeas, l.titleAvail));
  SIZE outer = alertOuter(l.w, l.h);
  Settings s = hub.settings ? hub.settings->Get() : Settings{};
  AlertPlace at = placeAlert(alertWorkArea(), outer.cx, outer.cy, s.AlertCustom, int(s.AlertX), int(s.AlertY));
  SetWindowPos(al.hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(al.hwnd, SW_SHOWNOACTIVATE);
  InvalidateRect(al.hwnd, nullptr, FALSE);
  RECT wr{};
  GetWindowRect(al.hwnd, &wr);
  hx::LogLine(alertLayoutLog(l, toRect(wr)));
  if (!hub.settings || s.Sound) MessageBeep(MB_ICONEXCLAMATION);  // silent under Wine; the result says nothing useful
  trayBalloon(al.face.title, a.detail);
  hx::LogLine(hx::Format("弹窗显示 kind=%s id=%d 标题=%q", a.kind, a.id, a.title));
  petMirrorAlert(a);
}

void pumpAlerts() {
  if (!hub.alerts) return;
  remind::PumpAlerts(
      *hub.alerts, [] { return al.hwnd && IsWindowVisible(al.hwnd); }, showAlert);
}

}  // namespace hx::box
