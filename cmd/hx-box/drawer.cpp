#include "cmd/hx-box/drawer.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "cmd/hx-box/hubwin.h"
#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/salary.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "remind/win/ui.h"

namespace hx::box {

namespace {

using namespace hxui;

constexpr const wchar_t* kClass = L"HexiuBoxDrawer";
constexpr UINT_PTR kTimerSlide = 910, kTimerSalary = 911;
constexpr UINT kOneLine = DTSingle | DTVCenter | DTNoPrefix;
constexpr COLORREF salRose = 0x008571FB;
constexpr COLORREF kLunchBlue = 0x00FAA560, kSlackAmber = 0x000B9EF5;

DrawerHost host;
HWND hwndDrawer = nullptr;
int drawerW = 240;
bool drawerVisible = false;
int drawerBaseX = 0, drawerBaseY = 0;
int drawerAnimStep = 0, drawerAlpha = 0;
int drawerHoverRow = -1;
HFONT fontDrawerIcon = nullptr;
// Where the pet is taken to stand while no pet tells its place, or while
// the panel's own message named a place (scripts and tests place the panel
// without dragging the pet; the next such message without one ends it).
drawerPetT standIn{-1, -1, 0, 120, 120};
bool standInNamed = false;

bool salaryOn() { return toolEnabled(hubToolStore(), "salary"); }

bool weatherShown() { return host.weatherAvailable && host.weatherLine && host.weatherAvailable(); }

int wxRowHeight() { return drawerWxRowHeight(TextLineHeight(FontSmall()), Scale(18), Scale(4), Scale(22)); }

drawerLayoutIn layoutIn() {
  drawerLayoutIn in;
  in.groups = drawerGroupsNow(toolList(), [](const std::string& id) { return toolEnabled(hubToolStore(), id); });
  in.salaryOn = salaryOn();
  in.hasWx = weatherShown();
  in.wxRowH = in.hasWx ? wxRowHeight() : 0;
  in.s4 = Scale(4);
  in.s8 = Scale(8);
  return in;
}

drawerLayoutT layoutNow() { return drawerLayoutFor(drawerW, layoutIn()); }

SalaryToday salaryNow() { return hubSalary() ? hubSalary()->cached() : SalaryToday{}; }

int drawerMeasureWidth() {
  drawerLayoutIn in = layoutIn();
  int name = 0, status = 0, title = 0;
  bool gotDC = false;
  hx::withPhysical([&] {
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    gotDC = true;
    for (const auto& g : in.groups)
      for (const auto& r : g.rows) {
        name = std::max(name, int(TextSize(dc, r.name, FontUI()).cx));
        if (!r.status.empty()) status = std::max(status, int(TextSize(dc, r.status, FontSmall()).cx));
      }
    title = TextSize(dc, "禾岫工具箱", FontSection()).cx;
    ReleaseDC(nullptr, dc);
  });
  drawerMeasureT m = drawerMeasure(name, status, title, gotDC, drawerGroupsHeight(in.groups, in.salaryOn),
                                   in.hasWx ? in.wxRowH : 0, Scale(8));
  hx::LogLine(drawerMeasureLog(m));
  return m.width;
}

void logWeatherRow(const drawerLayoutT& l) {
  DrawerWeatherLine line;
  int textW = 0;
  hx::withPhysical([&] {
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    line = host.weatherLine(dc, l.wx.W());
    textW = line.text.empty() ? 0 : TextSize(dc, line.text, FontSmall()).cx;
    ReleaseDC(nullptr, dc);
  });
  const int s18 = Scale(18);
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "极简天气行: 容器宽=%d 可用框宽=%d 图标=%d 间距=%d 右余量=%d 线宽=%d 行高=%d 图标类=%d 文本=%s 实测=%d "
                "单行=强制(DT_SINGLELINE+固定高) 显示=%s",
                l.wx.W(), host.weatherTextAvail ? host.weatherTextAvail(l.wx.W()) : 0, s18, Scale(6), Scale(4),
                host.weatherStroke ? host.weatherStroke(s18) : 0, l.wx.H(), line.iconKind, hx::Quote(line.text).c_str(),
                textW, line.text.empty() ? "false" : "true");
  hx::LogLine(buf);
}

drawerPetT petNow(const RECT& work) {
  drawerPetT p;
  if (!standInNamed && host.pet && host.pet(&p)) return p;
  p = standIn;
  if (p.x < 0 || p.y < 0) {
    p.x = work.right - 160;
    p.y = work.bottom - 160;
  }
  return p;
}

void repaint() {
  if (hwndDrawer) InvalidateRect(hwndDrawer, nullptr, FALSE);
}

COLORREF toneColor(SalaryTone t) {
  switch (t) {
    case SalaryTone::Green: return GREEN;
    case SalaryTone::Blue: return kLunchBlue;
    case SalaryTone::Amber: return kSlackAmber;
    default: return MUTED;
  }
}

int textWidth(const std::string& s, HFONT f) {
  if (s.empty() || !hwndDrawer) return 0;
  HDC dc = GetDC(hwndDrawer);
  if (!dc) return 0;
  int w = TextSize(dc, s, f).cx;
  ReleaseDC(hwndDrawer, dc);
  return w;
}

void drawDrawerRow(HDC dc, const drawerRow& row, const drawerRect& r, bool hovered) {
  const int w = r.W(), h = r.H();
  FillRounded(dc, hovered ? CARDHover : CARD, r.L, r.T, w, h, 10);
  StrokeRounded(dc, hovered ? ACCENT : BORDER, 1, r.L, r.T, w, h, 10);
  const int tileTop = r.T + (h - 24) / 2;
  FillRounded(dc, hovered ? Mix(ACCENT, CARD, 0.4) : CARDHover, r.L + 12, tileTop, 24, 24, 9);
  bool drawn = !row.iconFile.empty() && drawToolIcon(dc, row.iconFile, currentToolsRoot(), r.L + 15, tileTop + 3, 18);
  if (!drawn && fontDrawerIcon)
    Text(dc, row.icon, rectT{r.L + 12, tileTop, r.L + 36, tileTop + 24}, kOneLine | DTCenter, TEXT, fontDrawerIcon);
  const int sw = textWidth(row.status, FontSmall());
  Text(dc, row.name, rectT{r.L + 48, r.T, std::max(r.R - sw - 24, r.L + 88), r.B}, kOneLine | DTEllipsis, TEXT,
       FontUI());
  if (!row.status.empty())
    Text(dc, row.status, rectT{r.R - sw - 12, r.T, r.R - 12, r.B}, kOneLine | DTRight, hovered ? ACCENT : MUTED,
         FontSmall());
}

// Everything of a snapshot that the salary block shows.
std::string salarySignature(const SalaryToday& s) {
  std::string sig = s.Running ? "1|" : "0|";
  sig += s.StatusLabel + "|" + s.Status;
  if (s.Running) {
    salaryTexts t = salaryBlockTexts(s);
    sig += "|" + t.main + "|" + t.second;
    for (const std::string& st : salarySortedStatuses(s)) sig += "|" + st;
  }
  return sig;
}
std::string salaryShownSig;  // what the block showed when last painted

// The salary block's tick: the snapshot is taken as the paint would take it
// (at most one request per 400 ms through its cache), and the block is drawn
// again only when what it shows changed.
void salaryTick() {
  if (salarySignature(salaryNow()) == salaryShownSig) return;
  const drawerLayoutT l = layoutNow();
  if (!l.hasSalary || !hwndDrawer) return repaint();
  RECT rc{l.salary.L, l.salary.T, l.salary.R, l.salary.B};
  hx::withPhysical([&] { InvalidateRect(hwndDrawer, &rc, FALSE); });  // the panel's own pixels
}

void paintDrawerSalary(HDC dc, const drawerRect& r) {
  const SalaryToday s = salaryNow();
  salaryShownSig = salarySignature(s);
  const int w = r.W();
  FillRounded(dc, CARD, r.L, r.T, w, r.H(), 10);
  StrokeRounded(dc, s.Running ? Mix(salRose, CARD, 0.45) : BORDER, 1, r.L, r.T, w, r.H(), 10);
  if (fontDrawerIcon)
    Text(dc, "💰", rectT{r.L + 12, r.T + 8, r.L + 34, r.T + 30}, kOneLine | DTCenter, TEXT, fontDrawerIcon);
  const std::string badge = s.Running ? s.StatusLabel : "未运行";
  int bw = textWidth(badge, FontSmall());
  if (bw > 0) bw += 16;
  Text(dc, "veru", rectT{r.L + 38, r.T + 8, r.R - bw - 20, r.T + 30}, kOneLine | DTEllipsis, TEXT, FontUI());
  DrawBadge(dc, r.R - bw - 12, r.T + 10, badge, toneColor(salaryStatusColor(s)));
  if (!s.Running) {
    Text(dc, "veru未运行，点击启动", rectT{r.L + 14, r.T + 32, r.R - 14, r.T + 62}, kOneLine | DTEllipsis, MUTED,
         FontUI());
    return;
  }
  const salaryTexts t = salaryBlockTexts(s);
  const int mw = textWidth(t.main, FontMonoLarge()), sw = textWidth(t.second, FontSmall());
  if (!t.second.empty() && mw + sw + 8 <= w - 28) {
    Text(dc, t.main, rectT{r.L + 14, r.T + 30, r.L + 14 + mw, r.T + 64}, kOneLine, TEXT, FontMonoLarge());
    Text(dc, t.second, rectT{r.R - sw - 14, r.T + 34, r.R - 14, r.T + 60}, kOneLine | DTRight | DTEllipsis, MUTED,
         FontSmall());
  } else {
    Text(dc, t.main, rectT{r.L + 14, r.T + 30, r.R - 14, r.T + 64}, kOneLine | DTEllipsis, TEXT, FontMonoLarge());
  }
  for (const salPill& p : salaryPillRects(r, salarySortedStatuses(s))) {
    bool active = salaryPillActive(p.Status, s.Status);
    if (active) {
      FillRounded(dc, ACCENT, p.X, p.Y, p.W, p.H, 11);
    } else {
      FillRounded(dc, CARDHover, p.X, p.Y, p.W, p.H, 11);
      StrokeRounded(dc, BORDER, 1, p.X, p.Y, p.W, p.H, 11);
    }
    Text(dc, salaryPillText(p.Status), Rect(p.X, p.Y, p.W, p.H), kOneLine | DTCenter, active ? TEXT : MUTED,
         FontSmall());
  }
}

void paintDrawer(HWND hwnd) {
  hx::withPhysical([&] {
    PaintPass pass = BeginPaintB(hwnd);
    SIZE cs = ClientSize(hwnd);
    if (cs.cx > 0 && cs.cy > 0) {
      MemDC mem = NewMemDC(pass.dc, cs.cx, cs.cy);
      HDC dc = mem.DC;
      FillSolid(dc, BG, Rect(0, 0, cs.cx, cs.cy));
      const drawerLayoutT l = drawerLayoutFor(cs.cx, layoutIn());
      Text(dc, "禾岫工具箱", rectT{20, 0, l.close.L - 8, 56}, kOneLine | DTEllipsis, TEXT, FontSection());
      FillRounded(dc, CARDHover, l.close.L, l.close.T, 24, 24, 11);
      StrokeRounded(dc, BORDER, 1, l.close.L, l.close.T, 24, 24, 11);
      Text(dc, "×", rectT{l.close.L, l.close.T, l.close.R, l.close.B}, kOneLine | DTCenter, MUTED, FontTitle());
      Line(dc, BORDER, 1, 16, 55, cs.cx - 16, 56);
      if (!fontDrawerIcon) fontDrawerIcon = FontIcon();
      if (l.hasWx) {
        DrawerWeatherLine line = host.weatherLine(dc, l.wx.W());
        if (!line.text.empty()) {
          const int icon = Scale(18);
          if (host.weatherIcon) host.weatherIcon(dc, line.iconKind, l.wx.L, l.wx.T + (l.wx.H() - icon) / 2, icon);
          Text(dc, line.text, rectT{l.wx.L + icon + Scale(6), l.wx.T, l.wx.R - Scale(4), l.wx.B}, kOneLine, TEXT,
               FontSmall());
        }
      }
      int i = 0;
      for (const auto& g : l.groups) {
        drawerRect t = g.titleRect;
        Text(dc, g.title, rectT{t.L + 2, t.T, t.R + 2, t.B}, kOneLine, MUTED, FontSmall());
        for (const auto& r : g.rows) drawDrawerRow(dc, r.row, r.rect, i++ == drawerHoverRow);
      }
      if (l.hasSalary) paintDrawerSalary(dc, l.salary);
      mem.BlitTo(pass.dc, 0, 0);
      mem.Free();
    }
    EndPaintB(hwnd, pass);
  });
}

// The switch asks the clock over the network: a worker does it, and its
// failure reaches the main panel's hint.
void switchClockOnWorker(const std::string& status) {
  std::thread([status] {
    std::string err = hubSalary() ? hubSalary()->setClock(status) : "veru未运行";
    postMainJob([err] {
      if (err.empty()) return repaint();
      hx::LogLine("极简面板切换状态失败: " + err);
      panelHint(hx::errMsg(err));
    });
  }).detach();
}

void handleDrawerClick(int x, int y, const drawerLayoutT& l) {
  drawerClickT c = drawerClickAt(l, x, y);
  if (c.what == drawerClickT::Weather) {
    if (host.openWeather) host.openWeather();
  } else if (c.what == drawerClickT::Row) {
    if (c.kind == "remind") remind::ui::showRemindWindow();
    else if (c.kind == "settings") openSettingsWindow(hwndDrawer, false);
    else launchOnWorker(c.kind, LaunchFrom::Card);
  }
}

// The status of the salary pill under a client point, if any.
std::optional<std::string> pillAt(const drawerLayoutT& l, int x, int y) {
  for (const salPill& p : salaryPillRects(l.salary, salarySortedStatuses(salaryNow())))
    if (x >= p.X && x <= p.X + p.W && y >= p.Y && y <= p.Y + p.H) return p.Status;
  return std::nullopt;
}

// Whether the pointer is over the part of the salary block that starts the
// clock (the block, not one of its pills).
bool onSalaryLaunch() {
  POINT pt;
  if (!drawerVisible || !hwndDrawer || !GetCursorPos(&pt) || !ScreenToClient(hwndDrawer, &pt)) return false;
  const drawerLayoutT l = layoutNow();
  return l.hasSalary && l.salary.contains(pt.x, pt.y) && !pillAt(l, pt.x, pt.y);
}

void onButtonDown(int x, int y) {
  if (!drawerVisible) return;
  const drawerLayoutT l = layoutNow();
  if (hwndDrawer && l.hasSalary) {
    if (auto status = pillAt(l, x, y)) return switchClockOnWorker(*status);
    if (l.salary.contains(x, y)) {
      // The panel stays open, through the launch's yield too (a click inside
      // the panel never closes it here); the launch's own hint is not shown.
      std::thread([] {
        if (Launcher* la = hubLauncher()) la->launchTool("salary", true);
      }).detach();
      return;
    }
  }
  drawerHide();
  handleDrawerClick(x, y, l);
}

void onSlideTick() {
  int offset = 0, alpha = 0;
  drawerAnimStep++;
  drawerSlide(drawerAnimStep, &offset, &alpha);
  const int h = layoutNow().h;
  hx::withPhysical([&] {
    SetWindowPos(hwndDrawer, HWND_TOP, drawerBaseX + offset, drawerBaseY, drawerW, h, SWP_NOACTIVATE);
  });
  SetLayeredWindowAttributes(hwndDrawer, 0, BYTE(alpha), LWA_ALPHA);
  drawerAlpha = alpha;
  repaint();
  if (drawerAnimStep >= 12) KillTimer(hwndDrawer, kTimerSlide);
}

LRESULT CALLBACK drawerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      paintDrawer(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) drawerHide();
      return 0;
    case WM_MOUSEACTIVATE:
      // A click on the salary block starts the clock, whose window comes to
      // the front: had the click activated the panel, it would lose the focus
      // then and hide. Other clicks activate it as usual, so Escape and a
      // click elsewhere close it afterwards.
      if (onSalaryLaunch()) return MA_NOACTIVATE;
      break;
    case WM_KILLFOCUS:
    case WM_CLOSE:
      drawerHide();
      return 0;
    case WM_TIMER:
      if (wp == kTimerSlide && drawerVisible) onSlideTick();
      if (wp == kTimerSalary && drawerVisible) salaryTick();
      return 0;
    case WM_MOUSEMOVE: {
      int row = drawerRowAt(layoutNow(), GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      if (row != drawerHoverRow) {
        drawerHoverRow = row;
        repaint();
      }
      TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
      TrackMouseEvent(&t);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (drawerHoverRow != -1) {
        drawerHoverRow = -1;
        repaint();
      }
      return 0;
    case WM_LBUTTONDOWN:
      onButtonDown(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case kMsgDrawer:
      standInNamed = lp != 0;
      if (lp != 0) {
        standIn.x = GET_X_LPARAM(lp);
        standIn.y = GET_Y_LPARAM(lp);
      }
      if (wp == 0) drawerToggle();
      else if (wp == 1 && !drawerVisible) drawerShow();
      else if (wp == 2) drawerHide();
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void setDrawerHost(DrawerHost h) { host = std::move(h); }

HWND drawerWindow() { return hwndDrawer; }

void createDrawerWindow(HINSTANCE inst) {
  if (DWORD e = hx::registerWindowClass({kClass, drawerProc, hub.trayIcon, hub.trayIcon, CS_HREDRAW | CS_VREDRAW});
      e != 0) {
    hx::LogLine("注册极简面板窗口类失败: " + hx::SysErrText(e));
    return;
  }
  hx::withPhysical([&] {
    const int h = drawerLayoutFor(drawerW, layoutIn()).h;
    hwndDrawer = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, kClass, L"禾岫工具箱", WS_POPUP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, drawerW, h, nullptr, nullptr, inst, nullptr);
  });
  if (!hwndDrawer) hx::LogLine("创建极简面板窗口失败: " + hx::SysErrText(GetLastError()));
}

void drawerToggle() {
  if (drawerVisible) drawerHide();
  else drawerShow();
}

void drawerShow() {
  if (!hwndDrawer) return;
  drawerW = drawerMeasureWidth();
  const drawerLayoutT l = layoutNow();
  if (l.hasWx) logWeatherRow(l);
  const int h = l.h;
  RECT wa = hx::workArea();
  drawerPlaceT p = drawerPlace(petNow(wa), drawerW, h, drawerRect{wa.left, wa.top, wa.right, wa.bottom});
  drawerBaseX = p.x;
  drawerBaseY = p.y;
  drawerAnimStep = 0;
  drawerAlpha = 0;
  drawerHoverRow = -1;
  drawerVisible = true;
  // The first paint finds a fresh figure when the clock answers quickly.
  if (l.hasSalary) salaryNow();
  hx::withPhysical([&] {
    SetWindowRgn(hwndDrawer, CreateRoundRectRgn(0, 0, drawerW + 1, h + 1, 24, 24), FALSE);
    SetWindowPos(hwndDrawer, HWND_TOPMOST, p.x + 36, p.y, drawerW, h, SWP_NOACTIVATE);
  });
  SetLayeredWindowAttributes(hwndDrawer, 0, 0, LWA_ALPHA);
  ShowWindow(hwndDrawer, SW_SHOWNOACTIVATE);
  SetTimer(hwndDrawer, kTimerSlide, 16, nullptr);
  if (l.hasSalary) SetTimer(hwndDrawer, kTimerSalary, 100, nullptr);
  repaint();
  for (const std::string& line : drawerShowLog(l, p)) hx::LogLine(line);
}

void drawerHide() {
  if (!hwndDrawer || !drawerVisible) return;
  drawerVisible = false;
  drawerHoverRow = -1;
  KillTimer(hwndDrawer, kTimerSlide);
  KillTimer(hwndDrawer, kTimerSalary);
  ShowWindow(hwndDrawer, SW_HIDE);
}

void drawerHideWindow() {
  if (hwndDrawer) ShowWindow(hwndDrawer, SW_HIDE);
}

}  // namespace hx::box
