#include "hxui/view.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "hxui/adopt.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/scale_forced.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

struct ViewState {
  HostView v;
  SIZE design{0, 0};
  bool resizable = false;
  bool cut = false;  // fitting left the window less room than its design
  // The window's procedure before the view's, which the view hands every
  // message on to. Kept here rather than through SetWindowSubclass, whose
  // record is a window property read on every message (a round trip to the
  // server under Wine) and which brings the common controls in at the first
  // window shown.
  WNDPROC next = nullptr;
};

struct Minimum {
  int w = 0, h = 0;
};

// Each host's view and the minimum it declared (before the window is first
// shown too: its first WM_SIZE). Process-wide under one lock: views change on
// the UI thread, audits read them from others.
struct Views {
  std::mutex mu;  // guards both maps
  std::unordered_map<HWND, ViewState> byHost;
  std::unordered_map<HWND, Minimum> minimums;
};
Views& views() {
  static Views v;
  return v;
}

constexpr int kWheelStep = 48;  // logical pixels per wheel notch

double factorOf(HWND h) {
  double f = forcedScaleOf(h);
  return f > 1 ? f : 1;
}

// The content size for the current window size: a resizable window reflows
// down to its declared minimum; a fixed one keeps its design size.
void recompute(HWND h, ViewState& s) {
  RECT c{};
  GetClientRect(h, &c);
  double f = s.v.f;
  int vw = int(c.right / f), vh = int(c.bottom / f);
  // Only a window that fitting made smaller than its design scrolls: a fixed
  // one keeps its design size; a resizable one reflows down to the minimum
  // it declared, or keeps its design size when it declared none. A window
  // that fitted whole follows its own size as before (it may resize itself).
  auto found = views().minimums.find(h);
  Minimum design{int(s.design.cx), int(s.design.cy)};
  Minimum m = !s.cut ? Minimum{} : !s.resizable ? design : found != views().minimums.end() ? found->second : design;
  if (s.resizable && s.cut && found != views().minimums.end()) m = found->second;
  int cw = std::max(vw, m.w);
  int ch = std::max(vh, m.h);
  s.v.contentW = cw;
  s.v.contentH = ch;
  s.v.scrolls = cw > vw || ch > vh;
  s.v.sx = std::clamp(s.v.sx, 0, std::max(0, cw - vw));
  s.v.sy = std::clamp(s.v.sy, 0, std::max(0, ch - vh));
}

// The host's scroll bars in the theme's colours over what the system drew
// (light, whatever the theme): the ground, a narrow track and the thumb
// where the system keeps it, so its hit tests stay the system's.
void paintBars(HWND h) {
  RECT w;
  if (!GetWindowRect(h, &w)) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  RECT bars[2]{};
  bool shown[2]{};
  for (int i = 0; i < 2; ++i) {
    bool vert = i == 0;
    SCROLLBARINFO sbi{};
    sbi.cbSize = sizeof sbi;
    if (!GetScrollBarInfo(h, vert ? OBJID_VSCROLL : OBJID_HSCROLL, &sbi)) continue;
    if (sbi.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN | STATE_SYSTEM_UNAVAILABLE)) continue;
    RECT r = sbi.rcScrollBar;
    OffsetRect(&r, -w.left, -w.top);
    if (r.right <= r.left || r.bottom <= r.top) continue;
    bars[i] = r;
    shown[i] = true;
    FillSolid(dc, BG, rectT{r.left, r.top, r.right, r.bottom});
    int across = vert ? r.right - r.left : r.bottom - r.top;
    int sw = std::max(4, across / 3), off = (across - sw) / 2;
    int thumb0 = sbi.xyThumbTop, thumb1 = sbi.xyThumbBottom;
    if (vert) {
      FillRounded(dc, BG2, r.left + off, r.top + 2, sw, r.bottom - r.top - 4, sw / 2);
      if (thumb1 > thumb0) FillRounded(dc, CARDHover, r.left + off, r.top + thumb0, sw, thumb1 - thumb0, sw / 2);
    } else {
      FillRounded(dc, BG2, r.left + 2, r.top + off, r.right - r.left - 4, sw, sw / 2);
      if (thumb1 > thumb0) FillRounded(dc, CARDHover, r.left + thumb0, r.top + off, thumb1 - thumb0, sw, sw / 2);
    }
  }
  // The corner where both bars meet.
  if (shown[0] && shown[1]) FillSolid(dc, BG, rectT{bars[0].left, bars[1].top, bars[0].right, bars[1].bottom});
  ReleaseDC(h, dc);
}

void updateBars(HWND h) {
  ViewState s;
  RECT c{};
  {
    std::lock_guard lk(views().mu);
    auto it = views().byHost.find(h);
    if (it == views().byHost.end()) return;
    s = it->second;
  }
  GetClientRect(h, &c);
  auto bar = [&](int which, int content, int pos, LONG view) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (content * s.v.f > view + 0.5) {
      si.nMax = int(content * s.v.f + 0.5) - 1;
      si.nPage = UINT(view);
      si.nPos = int(pos * s.v.f + 0.5);
    }
    SetScrollInfo(h, which, &si, TRUE);
  };
  bar(SB_VERT, s.v.contentH, s.v.sy, c.bottom);
  bar(SB_HORZ, s.v.contentW, s.v.sx, c.right);
  paintBars(h);
}

LPARAM toContent(HWND h, LPARAM lp) {
  HostView v;
  if (!hostViewOf(h, &v) || (v.f == 1 && v.sx == 0 && v.sy == 0)) return lp;
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  x = int(x / v.f) + v.sx;
  y = int(y / v.f) + v.sy;
  return MAKELPARAM(short(x), short(y));
}

int scrollPos(HWND h, int which, WPARAM wp, int cur, int content, int view, double f) {
  int page = std::max(1, view - 32);
  switch (LOWORD(wp)) {
    case SB_LINEUP: return cur - 32;
    case SB_LINEDOWN: return cur + 32;
    case SB_PAGEUP: return cur - page;
    case SB_PAGEDOWN: return cur + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return content;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(h, which, &si);
      return int(si.nTrackPos / f);
    }
    default: return cur;
  }
}

WNDPROC nextProc(HWND h) {
  std::lock_guard lk(views().mu);
  auto it = views().byHost.find(h);
  return it != views().byHost.end() && it->second.next ? it->second.next : DefWindowProcW;
}

LRESULT CALLBACK viewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC next = nextProc(h);
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEHOVER: return CallWindowProcW(next, h, msg, wp, toContent(h, lp));
    case WM_VSCROLL:
    case WM_HSCROLL: {
      if (lp != 0) break;  // a scroll bar control of the program's own
      HostView v;
      if (!hostViewOf(h, &v) || !v.scrolls) break;
      RECT c{};
      GetClientRect(h, &c);
      if (msg == WM_VSCROLL)
        scrollHostTo(h, v.sx, scrollPos(h, SB_VERT, wp, v.sy, v.contentH, int(c.bottom / v.f), v.f));
      else scrollHostTo(h, scrollPos(h, SB_HORZ, wp, v.sx, v.contentW, int(c.right / v.f), v.f), v.sy);
      paintBars(h);  // the system drew its own look while tracking
      return 0;
    }
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      LRESULT r = CallWindowProcW(next, h, msg, wp, lp);
      HostView v;
      if (hostViewOf(h, &v) && v.scrolls) paintBars(h);
      return r;
    }
    case WM_MOUSEWHEEL: {
      HostView v;
      if (!hostViewOf(h, &v) || !v.scrolls) break;
      int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
      scrollHostTo(h, v.sx, v.sy - notches * kWheelStep);
      return 0;
    }
    case WM_SIZE: {
      {
        std::lock_guard lk(views().mu);
        auto it = views().byHost.find(h);
        if (it != views().byHost.end()) recompute(h, it->second);
      }
      updateBars(h);
      enforceForcedChildren(h);
      break;
    }
    case WM_NCDESTROY: {
      {
        std::lock_guard lk(views().mu);
        views().byHost.erase(h);
        views().minimums.erase(h);
      }
      break;
    }
    default: break;
  }
  return CallWindowProcW(next, h, msg, wp, lp);
}

// A vertical bar takes its width out of the client, so a window cut only in
// height would scroll sideways too. Where the work area has room beside it,
// the window grows by what the bar took instead.
void roomForVerticalBar(HWND h) {
  HostView v;
  RECT c{}, w{};
  if (!hostViewOf(h, &v) || !v.scrolls || !GetClientRect(h, &c) || !GetWindowRect(h, &w)) return;
  if (!(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL)) return;
  int need = int(v.contentW * v.f + 0.5) - c.right;
  if (need <= 0 || need > GetSystemMetrics(SM_CXVSCROLL) + 2) return;
  RECT wa = WorkAreaOf(h);
  int nw = int(w.right - w.left) + need;
  if (wa.right <= wa.left || nw > wa.right - wa.left) return;
  int x = std::max(int(wa.left), std::min(int(w.left), int(wa.right) - nw));
  SetWindowPos(h, nullptr, x, w.top, nw, w.bottom - w.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool hostViewOf(HWND host, HostView* out) {
  if (!host) return false;
  std::lock_guard lk(views().mu);
  auto it = views().byHost.find(host);
  if (it == views().byHost.end()) return false;
  if (out) *out = it->second.v;
  return true;
}

void setupHostView(HWND host, SIZE design) {
  if (!host) return;
  bool fresh;
  {
    std::lock_guard lk(views().mu);
    fresh = views().byHost.count(host) == 0;
    ViewState& s = views().byHost[host];
    s.v.f = factorOf(host);
    if (fresh) {
      s.design = design;
      s.resizable = (GetWindowLongPtrW(host, GWL_STYLE) & WS_THICKFRAME) != 0;
      RECT c{};
      GetClientRect(host, &c);
      s.cut = int(c.right / s.v.f) < design.cx || int(c.bottom / s.v.f) < design.cy;
    }
    recompute(host, s);
    if (fresh) s.next = WNDPROC(SetWindowLongPtrW(host, GWLP_WNDPROC, LONG_PTR(viewProc)));
  }
  updateBars(host);
  if (fresh) roomForVerticalBar(host);
}

void noteMinimum(HWND host, int w, int h) {
  if (!host) return;
  std::lock_guard lk(views().mu);
  Minimum& m = views().minimums[host];
  m.w = std::max(m.w, w);
  m.h = std::max(m.h, h);
}

void scrollHostTo(HWND host, int sx, int sy) {
  bool changed = false;
  {
    std::lock_guard lk(views().mu);
    auto it = views().byHost.find(host);
    if (it == views().byHost.end()) return;
    ViewState& s = it->second;
    RECT c{};
    GetClientRect(host, &c);
    int vw = int(c.right / s.v.f), vh = int(c.bottom / s.v.f);
    sx = std::clamp(sx, 0, std::max(0, s.v.contentW - vw));
    sy = std::clamp(sy, 0, std::max(0, s.v.contentH - vh));
    changed = sx != s.v.sx || sy != s.v.sy;
    s.v.sx = sx;
    s.v.sy = sy;
  }
  if (!changed) return;
  updateBars(host);
  enforceForcedChildren(host);
  InvalidateRect(host, nullptr, FALSE);
}

void scrollIntoView(HWND child) {
  HWND host = GetAncestor(child, GA_ROOT);
  HostView v;
  if (!host || host == child || !hostViewOf(host, &v) || !v.scrolls) return;
  RECT r, c;
  if (!GetWindowRect(child, &r) || !GetClientRect(host, &c)) return;
  MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
  // In content units: divide by the factor, add the offset.
  int top = int(r.top / v.f) + v.sy, bottom = int(r.bottom / v.f) + v.sy;
  int left = int(r.left / v.f) + v.sx, right = int(r.right / v.f) + v.sx;
  int vh = int(c.bottom / v.f), vw = int(c.right / v.f);
  int sy = v.sy, sx = v.sx;
  if (bottom > sy + vh) sy = bottom - vh + 8;
  if (top < sy) sy = top - 8;
  if (right > sx + vw) sx = right - vw + 8;
  if (left < sx) sx = left - 8;
  scrollHostTo(host, sx, sy);
}

}  // namespace hxui
