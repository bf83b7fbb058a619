#include "cmd/hx-box/drawer.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/salary.h"
#include "cmd/hx-box/tools.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/unnest.h"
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

// The mini panel's own state; touched on the main thread only.
struct DrawerWindow {
  DrawerHost host;
  DrawerHub hub;
  HWND hwnd = nullptr;
  int w = 240;
  bool visible = false;
  int baseX = 0, baseY = 0;
  int animStep = 0, alpha = 0;
  int hoverRow = -1;
  HFONT fontIcon = nullptr;
  // Where the pet is taken to stand while no pet tells its place, or while
  // the panel's own message named a place (scripts and tests place the panel
  // without dragging the pet; the next such message without one ends it).
  drawerPetT standIn{-1, -1, 0, 120, 120};
  bool standInNamed = false;
  std::string salaryShownSig;  // what the salary block showed when last painted
};
// Process-wide: the process has one mini panel; its window procedure, which the
// system calls without our context, reaches its state here.
DrawerWindow dw;

bool salaryOn() { return toolEnabled(dw.hub.tools(), "salary"); }

bool weatherShown() { return dw.host.weatherAvailable && dw.host.weatherLine && dw.host.weatherAvailable(); }

int wxRowHeight() { return drawerWxRowHeight(TextLineHeight(FontSmall()), Scale(18), Scale(4), Scale(22)); }

drawerLayoutIn layoutIn() {
  drawerLayoutIn in;
  in.groups = drawerGroupsNow(toolList(), [](const std::string& id) { return toolEnabled(dw.hub.tools(), id); });
  in.salaryOn = salaryOn();
  in.hasWx = weatherShown();
  in.wxRowH = in.hasWx ? wxRowHeight() : 0;
  in.s4 = Scale(4);
  in.s8 = Scale(8);
  RECT wa = hx::workArea();
  if (wa.bottom > wa.top) in.roomH = int(wa.bottom - wa.top) - 16;  // drawerPlace's margins above and below
  return in;
}

drawerLayoutT layoutNow() { return drawerLayoutFor(dw.w, layoutIn()); }

SalaryToday salaryNow() {
  SalaryClock* s = dw.hub.salary();
  return s ? s->cached() : SalaryToday{};
}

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
                                   in.hasWx ? in.wxRowH : 0, Scale(8), in.roomH);
  hx::LogLine(drawerMeasureLog(m));
  return m.width;
}

void logWeatherRow(const drawerLayoutT& l) {
  DrawerWeatherLine line;
  int textW = 0;
  hx::withPhysical([&] {
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    line = dw.host.weatherLine(dc, l.wx.W());
    textW = line.text.empty() ? 0 : TextSize(dc, line.text, FontSmall()).cx;
    ReleaseDC(nullptr, dc);
  });
  const int s18 = Scale(18);
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "极简天气行: 容器宽=%d 可用框宽=%d 图标=%d 间距=%d 右余量=%d 线宽=%d 行高=%d 图标类=%d 文本=%s 实测=%d "
                "单行=强制(DT_SINGLELINE+固定高) 显示=%s",
                l.wx.W(), dw.host.weatherTextAvail ? dw.host.weatherTextAvail(l.wx.W()) : 0, s18, Scale(6), Scale(4),
                dw.host.weatherStroke ? dw.host.weatherStroke(s18) : 0, l.wx.H(), line.iconKind,
                hx::Quote(line.text).c_str(), textW, line.text.empty() ? "false" : "true");
  hx::LogLine(buf);
}

drawerPetT petNow(const RECT& work) {
  drawerPetT p;
  if (!dw.standInNamed && dw.host.pet && dw.host.pet(&p)) return p;
  p = dw.standIn;
  if (p.x < 0 || p.y < 0) {
    p.x = work.right - 160;
    p.y = work.bottom - 160;
  }
  return p;
}

void repaint() {
  if (dw.hwnd) InvalidateRect(dw.hwnd, nullptr, FALSE);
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
  if (s.empty() || !dw.hwnd) return 0;
  HDC dc = GetDC(dw.hwnd);
  if (!dc) return 0;
  int w = TextSize(dc, s, f).cx;
  ReleaseDC(dw.hwnd, dc);
  return w;
}

void drawDrawerRow(HDC dc, const drawerRow& row, const drawerRect& r, bool hovered) {
  const int w = r.W(), h = r.H();
  FillRounded(dc, hovered ? CARDHover : CARD, r.L, r.T, w, h, 10);
  StrokeRounded(dc, hovered ? ACCENT : BORDER, 1, r.L, r.T, w, h, 10);
  const int tileTop = r.T + (h - 24) / 2;
  FillRounded(dc, hovered ? Mix(ACCENT, CARD, 0.4) : CARDHover, r.L + 12, tileTop, 24, 24, 9);
  bool drawn = !row.iconFile.empty() && drawToolIcon(dc, row.iconFile, dw.hub.toolsRoot(), r.L + 15, tileTop + 3, 18);
  if (!drawn && dw.fontIcon)
    Text(dc, row.icon, rectT{r.L + 12, tileTop, r.L + 36, tileTop + 24}, kOneLine | DTCenter, TEXT, dw.fontIcon);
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

// The salary block's tick: the snapshot is taken as the paint would take it
// (at most one request per 400 ms through its cache), and the block is drawn
// again only when what it shows changed.
void salaryTick() {
  if (salarySignature(salaryNow()) == dw.salaryShownSig) return;
  const drawerLayoutT l = layoutNow();
  if (!l.hasSalary || !dw.hwnd) return repaint();
  RECT rc{l.salary.L, l.salary.T, l.salary.R, l.salary.B};
  hx::withPhysical([&] { InvalidateRect(dw.hwnd, &rc, FALSE); });  // the panel's own pixels
}

void paintDrawerSalary(HDC dc, const drawerRect& r) {
  const SalaryToday s = salaryNow();
  dw.salaryShownSig = salarySignature(s);
  const int w = r.W();
  FillRounded(dc, CARD, r.L, r.T, w, r.H(), 10);
  StrokeRounded(dc, s.Running ? Mix(salRose, CARD, 0.45) : BORDER, 1, r.L, r.T, w, r.H(), 10);
  if (dw.fontIcon) Text(dc, "💰", rectT{r.L + 12, r.T + 8, r.L + 34, r.T + 30}, kOneLine | DTCenter, TEXT, dw.fontIcon);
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
      if (!dw.fontIcon) dw.fontIcon = FontIcon();
      if (l.hasWx) {
        DrawerWeatherLine line = dw.host.weatherLine(dc, l.wx.W());
        if (!line.text.empty()) {
          const int icon = Scale(18);
          if (dw.host.weatherIcon) dw.host.weatherIcon(dc, line.iconKind, l.wx.L, l.wx.T + (l.wx.H() - icon) / 2, icon);
          Text(dc, line.text, rectT{l.wx.L + icon + Scale(6), l.wx.T, l.wx.R - Scale(4), l.wx.B}, kOneLine, TEXT,
               FontSmall());
        }
      }
      int i = 0;
      for (const auto& g : l.groups) {
        drawerRect t = g.titleRect;
        Text(dc, g.title, rectT{t.L + 2, t.T, t.R + 2, t.B}, kOneLine, MUTED, FontSmall());
        for (const auto& r : g.rows) drawDrawerRow(dc, r.row, r.rect, i++ == dw.hoverRow);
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
    SalaryClock* s = dw.hub.salary();
    std::string err = s ? s->setClock(status) : "veru未运行";
    dw.hub.async([err] {
      if (err.empty()) return repaint();
      hx::LogLine("极简面板切换状态失败: " + err);
      dw.hub.hint(hx::errMsg(err));
    });
  }).detach();
}

void handleDrawerClick(int x, int y, const drawerLayoutT& l) {
  drawerClickT c = drawerClickAt(l, x, y);
  if (c.what == drawerClickT::Weather) {
    if (dw.host.openWeather) dw.host.openWeather();
  } else if (c.what == drawerClickT::Row) {
    if (c.kind == "remind") remind::ui::showRemindWindow();
    else if (c.kind == "settings") dw.hub.openSettings(dw.hwnd);
    else dw.hub.launch(c.kind);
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
  if (!dw.visible || !dw.hwnd || !GetCursorPos(&pt) || !ScreenToClient(dw.hwnd, &pt)) return false;
  const drawerLayoutT l = layoutNow();
  return l.hasSalary && l.salary.contains(pt.x, pt.y) && !pillAt(l, pt.x, pt.y);
}

void onButtonDown(int x, int y) {
  if (!dw.visible) return;
  const drawerLayoutT l = layoutNow();
  if (dw.hwnd && l.hasSalary) {
    if (auto status = pillAt(l, x, y)) return switchClockOnWorker(*status);
    if (l.salary.contains(x, y)) {
      // The panel stays open, through the launch's yield too (a click inside
      // the panel never closes it here); the launch's own hint is not shown.
      std::thread([] {
        if (Launcher* la = dw.hub.launcher()) la->launchTool("salary", true);
      }).detach();
      return;
    }
  }
  drawerHide();
  handleDrawerClick(x, y, l);
}

void onSlideTick() {
  int offset = 0, alpha = 0;
  dw.animStep++;
  drawerSlide(dw.animStep, &offset, &alpha);
  const int h = layoutNow().h;
  hx::withPhysical([&] { SetWindowPos(dw.hwnd, HWND_TOP, dw.baseX + offset, dw.baseY, dw.w, h, SWP_NOACTIVATE); });
  SetLayeredWindowAttributes(dw.hwnd, 0, BYTE(alpha), LWA_ALPHA);
  dw.alpha = alpha;
  repaint();
  if (dw.animStep >= 12) KillTimer(dw.hwnd, kTimerSlide);
}

LRESULT CALLBACK drawerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_PAINT: paintDrawer(h); return 0;
    case WM_ERASEBKGND: return 1;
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
    case WM_CLOSE: drawerHide(); return 0;
    case WM_TIMER:
      if (wp == kTimerSlide && dw.visible) onSlideTick();
      if (wp == kTimerSalary && dw.visible) salaryTick();
      return 0;
    case WM_MOUSEMOVE: {
      int row = drawerRowAt(layoutNow(), GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      if (row != dw.hoverRow) {
        dw.hoverRow = row;
        repaint();
      }
      TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
      TrackMouseEvent(&t);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (dw.hoverRow != -1) {
        dw.hoverRow = -1;
        repaint();
      }
      return 0;
    case WM_LBUTTONDOWN: onButtonDown(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case kMsgDrawer:
      dw.standInNamed = lp != 0;
      if (lp != 0) {
        dw.standIn.x = GET_X_LPARAM(lp);
        dw.standIn.y = GET_Y_LPARAM(lp);
      }
      if (wp == 0) drawerToggle();
      else if (wp == 1 && !dw.visible) drawerShow();
      else if (wp == 2) drawerHide();
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void setDrawerHost(DrawerHost h) { dw.host = std::move(h); }
void setDrawerHub(DrawerHub h) { dw.hub = std::move(h); }

HWND drawerWindow() { return dw.hwnd; }

void createDrawerWindow(HINSTANCE inst) {
  if (DWORD e = hx::registerWindowClass({kClass, drawerProc, dw.hub.icon, dw.hub.icon, CS_HREDRAW | CS_VREDRAW});
      e != 0) {
    hx::LogLine("注册极简面板窗口类失败: " + hx::SysErrText(e));
    return;
  }
  hx::withPhysical([&] {
    const int h = drawerLayoutFor(dw.w, layoutIn()).h;
    dw.hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, kClass, L"禾岫工具箱", WS_POPUP,
                              CW_USEDEFAULT, CW_USEDEFAULT, dw.w, h, nullptr, nullptr, inst, nullptr);
  });
  if (!dw.hwnd) hx::LogLine("创建极简面板窗口失败: " + hx::SysErrText(GetLastError()));
}

void drawerToggle() {
  if (dw.visible) drawerHide();
  else drawerShow();
}

// Under Wine on a screen without a window manager a window lying wholly
// inside another shown window of the program never reaches the screen, and
// the panel, layered and topmost, is no exception: the resting place is
// moved by the least that takes it past an edge of each such window.
drawerPlaceT outOfOwnWindows(drawerPlaceT p, int w, int h, const RECT& wa) {
  std::vector<HWND> wins;
  EnumWindows(
      [](HWND x, LPARAM lp) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(x, &pid);
        if (pid == GetCurrentProcessId() && x != dw.hwnd && IsWindowVisible(x) && !IsIconic(x) &&
            !(GetWindowLongPtrW(x, GWL_EXSTYLE) & WS_EX_LAYERED))
          reinterpret_cast<std::vector<HWND>*>(lp)->push_back(x);
        return TRUE;
      },
      LPARAM(&wins));
  for (int round = 0; round < 4; ++round) {
    bool moved = false;
    for (HWND o : wins) {
      RECT me{p.x, p.y, p.x + w, p.y + h};
      POINT to{};
      if (!hxui::UnnestMove(me, me, hxui::XRectOf(o), wa, &to)) continue;
      p.x = to.x;
      p.y = to.y;
      moved = true;
    }
    if (!moved) break;
  }
  return p;
}

void drawerShow() {
  if (!dw.hwnd) return;
  dw.w = drawerMeasureWidth();
  const drawerLayoutT l = layoutNow();
  if (l.hasWx) logWeatherRow(l);
  const int h = l.h;
  RECT wa = hx::workArea();
  drawerPlaceT p = drawerPlace(petNow(wa), dw.w, h, drawerRect{wa.left, wa.top, wa.right, wa.bottom});
  p = outOfOwnWindows(p, dw.w, h, wa);
  dw.baseX = p.x;
  dw.baseY = p.y;
  dw.animStep = 0;
  dw.alpha = 0;
  dw.hoverRow = -1;
  dw.visible = true;
  // The first paint finds a fresh figure when the clock answers quickly.
  if (l.hasSalary) salaryNow();
  hx::withPhysical([&] {
    SetWindowRgn(dw.hwnd, CreateRoundRectRgn(0, 0, dw.w + 1, h + 1, 24, 24), FALSE);
    SetWindowPos(dw.hwnd, HWND_TOPMOST, p.x + 36, p.y, dw.w, h, SWP_NOACTIVATE);
  });
  SetLayeredWindowAttributes(dw.hwnd, 0, 0, LWA_ALPHA);
  ShowWindow(dw.hwnd, SW_SHOWNOACTIVATE);
  SetTimer(dw.hwnd, kTimerSlide, 16, nullptr);
  if (l.hasSalary) SetTimer(dw.hwnd, kTimerSalary, 100, nullptr);
  repaint();
  for (const std::string& line : drawerShowLog(l, p)) hx::LogLine(line);
}

void drawerHide() {
  if (!dw.hwnd || !dw.visible) return;
  dw.visible = false;
  dw.hoverRow = -1;
  KillTimer(dw.hwnd, kTimerSlide);
  KillTimer(dw.hwnd, kTimerSalary);
  ShowWindow(dw.hwnd, SW_HIDE);
}

void drawerHideWindow() {
  if (dw.hwnd) ShowWindow(dw.hwnd, SW_HIDE);
}

}  // namespace hx::box
