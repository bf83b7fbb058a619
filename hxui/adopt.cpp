#include "hxui/adopt.h"

#include <unordered_set>

#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/painted.h"
#include "hxui/view.h"

namespace hxui {
namespace {

// Each thread has its own hooks and its own windows waiting for their first
// show; a window lives on the thread that made it, so no lock is needed.
thread_local HHOOK cbtHook = nullptr;
thread_local HHOOK callHook = nullptr;
thread_local HHOOK retHook = nullptr;
thread_local std::unordered_set<HWND> waiting;

// Windows of the program's own classes only: menus, tooltips and the IME's
// windows belong to the system and keep their own sizes. Layered windows
// (pets, overlays) size their own bitmaps.
bool ownTopLevel(HWND h, const CREATESTRUCTW* cs) {
  if (cs->style & WS_CHILD) return false;
  if (cs->hwndParent == HWND_MESSAGE) return false;
  if (cs->dwExStyle & WS_EX_LAYERED) return false;
  return HMODULE(GetClassLongPtrW(h, GCLP_HMODULE)) == GetModuleHandleW(nullptr);
}

LRESULT CALLBACK cbtProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    auto* cw = reinterpret_cast<CBT_CREATEWNDW*>(lp);
    if (cw && cw->lpcs && ownTopLevel(HWND(wp), cw->lpcs)) waiting.insert(HWND(wp));
  } else if (code == HCBT_DESTROYWND) {
    waiting.erase(HWND(wp));
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void firstShow(HWND h) {
  auto it = waiting.find(h);
  if (it == waiting.end()) return;
  waiting.erase(it);
  FitHost(h);
}

LRESULT CALLBACK callProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    // ShowWindow sends WM_SHOWWINDOW (lParam 0) before the window appears:
    // fitting then moves nothing the user has seen. A window shown through
    // SetWindowPos alone is fitted right after it appeared.
    if (paintedTextsOn() && m->message == PaintedTextsMessage()) {
      WritePaintedTexts(m->hwnd);  // a test probe asks what the window says
    } else if (m->message == WM_SETFOCUS && (GetWindowLongPtrW(m->hwnd, GWL_STYLE) & WS_CHILD)) {
      scrollIntoView(m->hwnd);  // Tab to a control out of sight brings it in
    } else if (m->message == WM_SHOWWINDOW && m->wParam && m->lParam == 0) {
      firstShow(m->hwnd);
    } else if (m->message == WM_WINDOWPOSCHANGED && !waiting.empty()) {
      const auto* wp2 = reinterpret_cast<const WINDOWPOS*>(m->lParam);
      if (wp2 && (wp2->flags & SWP_SHOWWINDOW)) firstShow(m->hwnd);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// After a top-level window of the program's own classes answered its
// activation or its showing: the focus goes to its first field (keys.h).
LRESULT CALLBACK retProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
    if ((m->message == WM_ACTIVATE || m->message == WM_SHOWWINDOW) &&
        !(GetWindowLongPtrW(m->hwnd, GWL_STYLE) & WS_CHILD) &&
        HMODULE(GetClassLongPtrW(m->hwnd, GCLP_HMODULE)) == GetModuleHandleW(nullptr))
      FollowActivation(m->hwnd, m->message, m->wParam);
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

bool fitPending(HWND hwnd) { return waiting.count(hwnd) != 0; }

HostFit FitHost(HWND hwnd) {
  HostFit r;
  if (!hwnd) return r;
  waiting.erase(hwnd);
  // The size the window was laid out for, in logical units: what its content
  // keeps when the work area leaves less room.
  RECT c{};
  GetClientRect(hwnd, &c);
  double f0 = forcedScaleOf(hwnd);
  SIZE design{f0 > 1 ? LONG(c.right / f0) : c.right, f0 > 1 ? LONG(c.bottom / f0) : c.bottom};
  r.logical = FitWindowToWorkArea(hwnd);
  if (ForcedScale() > 1) {
    scaleHostForced(hwnd);
    r.enlarged = true;
  }
  r.clamp = ClampToWorkArea(hwnd);
  setupHostView(hwnd, design);
  enforceForcedChildren(hwnd);
  return r;
}

void WatchTopLevelWindows() {
  if (cbtHook) return;
  DWORD tid = GetCurrentThreadId();
  cbtHook = SetWindowsHookExW(WH_CBT, cbtProc, nullptr, tid);
  callHook = SetWindowsHookExW(WH_CALLWNDPROC, callProc, nullptr, tid);
  retHook = SetWindowsHookExW(WH_CALLWNDPROCRET, retProc, nullptr, tid);
}

}  // namespace hxui
