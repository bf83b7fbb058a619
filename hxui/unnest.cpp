#include "hxui/unnest.h"

#include <cstdlib>
#include <vector>

#include "hxui/adopt.h"

namespace hxui {
namespace {

bool onWine() {
  static const bool wine = [] {
    HMODULE nt = GetModuleHandleW(L"ntdll.dll");
    return nt && GetProcAddress(nt, "wine_get_version") != nullptr;
  }();
  return wine;
}

bool inside(const RECT& a, const RECT& b) {
  return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

struct Found {
  DWORD pid = 0;
  std::vector<HWND> wins;
};

BOOL CALLBACK collect(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != f->pid || !IsWindowVisible(h) || IsIconic(h)) return TRUE;
  // Layered windows (pets, overlays) are X windows of their own kind.
  if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_LAYERED) return TRUE;
  f->wins.push_back(h);
  return TRUE;
}

// Per thread by nature: moving a window sends it messages on its own thread,
// which may show another window and come back here before this pass ends.
thread_local bool busy = false;
constexpr wchar_t kKeepPlaceProp[] = L"hxui.keepsItsPlace";

}  // namespace

bool UnnestMove(const RECT& win, const RECT& inner, const RECT& outer, const RECT& wa, POINT* to) {
  if (!inside(inner, outer)) return false;
  struct Way {
    int dx, dy;
  };
  const Way ways[] = {
      {int(outer.right - inner.right) + 1, 0},
      {0, int(outer.bottom - inner.bottom) + 1},
      {-(int(inner.left - outer.left) + 1), 0},
      {0, -(int(inner.top - outer.top) + 1)},
  };
  bool found = false;
  int best = 0;
  for (const Way& w : ways) {
    RECT m{win.left + w.dx, win.top + w.dy, win.right + w.dx, win.bottom + w.dy};
    if (m.left < wa.left || m.top < wa.top || m.right > wa.right || m.bottom > wa.bottom) continue;
    int cost = std::abs(w.dx) + std::abs(w.dy);
    if (found && cost >= best) continue;
    found = true;
    best = cost;
    *to = POINT{m.left, m.top};
  }
  return found;
}

RECT XRectOf(HWND h) {
  RECT r{};
  LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE), ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  if ((style & WS_CAPTION) == WS_CAPTION && !(ex & WS_EX_TOOLWINDOW)) {
    // The window less its frame and caption: the client area with the
    // window's own scroll bars, which the X window holds too.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, DWORD(style & ~(WS_VSCROLL | WS_HSCROLL)), FALSE, DWORD(ex));
    GetWindowRect(h, &r);
    r.left -= frame.left, r.top -= frame.top, r.right -= frame.right, r.bottom -= frame.bottom;
  } else {
    GetWindowRect(h, &r);
  }
  return r;
}

bool IsSystemDialog(HWND hwnd) {
  // The dialog class is the system's atom 32770 whatever module made it.
  return hwnd && GetClassLongPtrW(hwnd, GCW_ATOM) == 32770;
}

void SetKeepsItsPlace(HWND hwnd) {
  if (hwnd) SetPropW(hwnd, kKeepPlaceProp, HANDLE(intptr_t(1)));
}

void UnnestShownWindows(HWND shown) {
  if (busy || !onWine()) return;
  busy = true;
  Found f;
  f.pid = GetCurrentProcessId();
  EnumWindows(collect, LPARAM(&f));
  DWORD me = GetCurrentThreadId();
  for (HWND h : f.wins) {
    // The program's own owned windows (its dialogs and secondary windows),
    // and one without an owner only as it is shown: a main window does not
    // jump aside because a larger window opened over it. Menus and tooltips
    // are the system's, and a popup the user placed opens where it was left.
    // The system's dialogs are shown for the program (its questions, its
    // file pickers) and move as its own.
    if (GetWindowThreadProcessId(h, nullptr) != me || (!GetWindow(h, GW_OWNER) && h != shown) ||
        GetPropW(h, kKeepPlaceProp) ||
        (HMODULE(GetClassLongPtrW(h, GCLP_HMODULE)) != GetModuleHandleW(nullptr) && !IsSystemDialog(h)))
      continue;
    // A window moved out of one may land inside another: a few rounds.
    for (int round = 0; round < 4; ++round) {
      RECT mine = XRectOf(h), win{};
      GetWindowRect(h, &win);
      RECT wa = WorkAreaOf(h);
      bool moved = false;
      for (HWND o : f.wins) {
        POINT to{};
        if (o == h || !UnnestMove(win, mine, XRectOf(o), wa, &to)) continue;
        SetWindowPos(h, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        moved = true;
        break;
      }
      if (!moved) break;
    }
  }
  busy = false;
}

}  // namespace hxui
