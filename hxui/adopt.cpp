#include "hxui/adopt.h"

#include <unordered_map>
#include <unordered_set>

#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/painted.h"
#include "hxui/unnest.h"
#include "hxui/view.h"

namespace hxui {
namespace {

// Each thread has its own hook and its own windows waiting for their first
// show; a window lives on the thread that made it, so no lock is needed.
// Per thread by nature: a CBT hook is installed for one thread and sees only
// the windows that thread makes.
struct ThreadWatch {
  HHOOK cbtHook = nullptr;
  std::unordered_set<HWND> waiting;
  std::unordered_map<HWND, WNDPROC> watched;  // each watched window's procedure before ours
  std::unordered_map<HWND, WNDPROC> dialogs;  // the same for the system's dialogs
};
thread_local ThreadWatch tw;

// The program's top-level windows are watched through a procedure put in
// front of each one's own as it is made, not through message hooks on the
// thread: a message hook runs for every message sent to every window, and
// under Wine each run is three round trips to the server, which made the
// windows a program builds at start cost twice their own time. The
// procedure is kept in this thread's table rather than as a window property
// (as SetWindowSubclass keeps it), which would cost a round trip per message.

// Windows of the program's own classes only: menus, tooltips and the IME's
// windows belong to the system and keep their own sizes and habits.
bool ownTopLevel(HWND h, const CREATESTRUCTW* cs) {
  if (cs->style & WS_CHILD) return false;
  if (cs->hwndParent == HWND_MESSAGE) return false;
  return HMODULE(GetClassLongPtrW(h, GCLP_HMODULE)) == GetModuleHandleW(nullptr);
}

void firstShow(HWND h) {
  auto it = tw.waiting.find(h);
  if (it == tw.waiting.end()) return;
  tw.waiting.erase(it);
  FitHost(h);
}

// A control that asked to hear when the pointer leaves it is, under Wine,
// checked every 400 ms for as long as the pointer rests where it was, even
// once another window covers it: Wine looks for the pointer only inside the
// control, not at what lies above it. When another window takes the
// activation (and with it the front), the visit ends here as the user sees
// it (the control clears its hover look through its own WM_MOUSELEAVE) and
// the checks stop; the next movement over the control starts a new visit.
void endPointerVisit(HWND top) {
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  if (!TrackMouseEvent(&q) || !(q.dwFlags & TME_LEAVE) || !q.hwndTrack) return;
  if (q.hwndTrack != top && !IsChild(top, q.hwndTrack)) return;
  TRACKMOUSEEVENT c{sizeof c, TME_CANCEL | TME_LEAVE, q.hwndTrack, 0};
  TrackMouseEvent(&c);
  SendMessageW(q.hwndTrack, WM_MOUSELEAVE, 0, 0);
}

LRESULT CALLBACK watchProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = tw.watched.find(h);
  WNDPROC next = it != tw.watched.end() ? it->second : DefWindowProcW;
  // ShowWindow sends WM_SHOWWINDOW (lParam 0) before the window appears:
  // fitting then moves nothing the user has seen. A window shown through
  // SetWindowPos alone is fitted right after it appeared.
  if (paintedTextsOn() && msg == PaintedTextsMessage()) {
    WritePaintedTexts(h);  // a test probe asks what the window says
  } else if (msg == WM_SHOWWINDOW && wp && lp == 0) {
    firstShow(h);
  } else if (msg == WM_WINDOWPOSCHANGED && !tw.waiting.empty()) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    if (pos && (pos->flags & SWP_SHOWWINDOW)) firstShow(h);
  } else if (msg == WM_NCDESTROY) {
    tw.watched.erase(h);
    forgetForcedWindow(h);
    return CallWindowProcW(next, h, msg, wp, lp);
  }
  LRESULT r = CallWindowProcW(next, h, msg, wp, lp);
  // Once the window answered its activation or its showing: the focus goes
  // to its first field (keys.h).
  if ((msg == WM_ACTIVATE || msg == WM_SHOWWINDOW) && !(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD))
    FollowActivation(h, msg, wp);
  if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE) endPointerVisit(h);
  // Shown, moved or sized: no shown window of the program may lie wholly
  // inside another (unnest.h).
  if (msg == WM_WINDOWPOSCHANGED && IsWindowVisible(h)) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    if (pos && ((pos->flags & SWP_SHOWWINDOW) || (pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)))
      UnnestShownWindows(h);
  }
  return r;
}

// The system's own dialogs (message boxes, the file and folder pickers) open
// centred on their owner, so on a screen without a window manager they would
// stay black inside it (unnest.h): each is moved out as it is shown, like the
// program's own windows, and otherwise left to the system.
LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = tw.dialogs.find(h);
  WNDPROC next = it != tw.dialogs.end() ? it->second : DefDlgProcW;
  if (msg == WM_NCDESTROY) {
    tw.dialogs.erase(h);
    return CallWindowProcW(next, h, msg, wp, lp);
  }
  LRESULT r = CallWindowProcW(next, h, msg, wp, lp);
  if (msg == WM_WINDOWPOSCHANGED && IsWindowVisible(h)) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    if (pos && ((pos->flags & SWP_SHOWWINDOW) || (pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)))
      UnnestShownWindows(h);
  }
  return r;
}

LRESULT CALLBACK cbtProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    HWND h = HWND(wp);
    auto* cw = reinterpret_cast<CBT_CREATEWNDW*>(lp);
    const CREATESTRUCTW* cs = cw ? cw->lpcs : nullptr;
    if (cs && !(cs->style & WS_CHILD) && IsSystemDialog(h)) {
      if (auto prev = WNDPROC(SetWindowLongPtrW(h, GWLP_WNDPROC, LONG_PTR(dialogProc)))) tw.dialogs[h] = prev;
    } else if (cs && ownTopLevel(h, cs)) {
      if (auto prev = WNDPROC(SetWindowLongPtrW(h, GWLP_WNDPROC, LONG_PTR(watchProc)))) tw.watched[h] = prev;
      // Layered windows (pets, overlays) size their own bitmaps: never fitted.
      if (!(cs->dwExStyle & WS_EX_LAYERED)) tw.waiting.insert(h);
    }
  } else if (code == HCBT_DESTROYWND) {
    tw.waiting.erase(HWND(wp));
  } else if (code == HCBT_SETFOCUS) {
    // Tab to a control out of sight brings it in.
    if (HWND to = HWND(wp); to && (GetWindowLongPtrW(to, GWL_STYLE) & WS_CHILD)) scrollIntoView(to);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

RECT WorkAreaOf(HWND hwnd) {
  RECT r{};
  if (hwnd) {
    if (HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)) {
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      if (GetMonitorInfoW(mon, &mi) && mi.rcWork.right > mi.rcWork.left && mi.rcWork.bottom > mi.rcWork.top)
        return mi.rcWork;
    }
  }
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return RECT{};
  return r;
}

bool fitPending(HWND hwnd) { return tw.waiting.count(hwnd) != 0; }

HostFit FitHost(HWND hwnd) {
  HostFit r;
  if (!hwnd) return r;
  tw.waiting.erase(hwnd);
  // The size the window was laid out for, in logical units: what its content
  // keeps when the work area leaves less room.
  RECT c{};
  GetClientRect(hwnd, &c);
  double f0 = forcedScaleOf(hwnd);
  SIZE design{f0 > 1 ? LONG(c.right / f0) : c.right, f0 > 1 ? LONG(c.bottom / f0) : c.bottom};
  r.logical = FitWindowToWorkArea(hwnd);
  if (ForcedScale() > 1) r.enlarged = scaleHostForced(hwnd).physW > 0 || isForcedHost(hwnd);
  r.clamp = ClampToWorkArea(hwnd);
  setupHostView(hwnd, design);
  enforceForcedChildren(hwnd);
  return r;
}

void WatchTopLevelWindows() {
  if (tw.cbtHook) return;
  tw.cbtHook = SetWindowsHookExW(WH_CBT, cbtProc, nullptr, GetCurrentThreadId());
}

}  // namespace hxui
