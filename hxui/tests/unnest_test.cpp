#include "hxui/unnest.h"

#include <gtest/gtest.h>

#include "hxui/adopt.h"

namespace hxui {
namespace {

// Work area 1600 x 1000; frames of 3 at the sides and 22 + 3 above and below,
// as windows have under Wine without a window manager.
TEST(Unnest, TheLeastMoveTakesAnInnerWindowOut) {
  const RECT wa{0, 0, 1600, 1000};
  struct Row {
    const char* what;
    RECT win, inner, outer;
    bool moves;
    POINT to;
  };
  const Row rows[] = {
      // The tunnel's settings at the default place over its main window:
      // the bottom is the nearest edge to leave.
      {"default place", {0, 0, 526, 605}, {3, 22, 523, 602}, {3, 22, 903, 702}, true, {0, 101}},
      // Centred: down by the smallest way out.
      {"centred", {190, 50, 716, 655}, {193, 72, 713, 652}, {3, 22, 903, 702}, true, {190, 101}},
      // Equal to the other: one pixel to the right.
      {"equal", {0, 0, 906, 705}, {3, 22, 903, 702}, {3, 22, 903, 702}, true, {1, 0}},
      // Sticks out already (the hub's settings: a pixel left of the panel's client).
      {"sticks out", {0, 0, 728, 647}, {3, 22, 725, 644}, {4, 23, 1004, 671}, false, {0, 0}},
      // Right and down leave the work area: left is taken.
      {"against the right", {1000, 400, 1600, 1000}, {1003, 422, 1597, 997}, {903, 322, 1598, 998}, true, {899, 400}},
  };
  for (const Row& r : rows) {
    POINT to{-1, -1};
    bool moves = UnnestMove(r.win, r.inner, r.outer, wa, &to);
    EXPECT_EQ(moves, r.moves) << r.what;
    if (r.moves && moves) {
      EXPECT_EQ(to.x, r.to.x) << r.what;
      EXPECT_EQ(to.y, r.to.y) << r.what;
    }
  }
  // No way out inside the work area: the window stays.
  POINT to{};
  EXPECT_FALSE(UnnestMove({0, 0, 1600, 1000}, {3, 22, 1597, 997}, {0, 0, 1600, 1000}, wa, &to));
}

// Which windows move: an owned one always; one without an owner as it is
// shown, never as another window opens over it, and never one that keeps
// the place the user left it at.
TEST(Unnest, WindowsOfTheirOwnMoveOnlyAsTheyAreShown) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HXUI_TestUnnest";
  RegisterClassW(&wc);
  auto make = [&](int x, int y, int w, int h, HWND owner) {
    HWND hw = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y, w, h, owner, nullptr, wc.hInstance,
                              nullptr);
    EXPECT_NE(hw, nullptr);
    return hw;
  };
  auto left = [](HWND hw) {
    RECT r{};
    GetWindowRect(hw, &r);
    return r.left;
  };
  HWND outer = make(100, 100, 800, 600, nullptr);
  HWND inner = make(300, 200, 200, 150, nullptr);
  UnnestShownWindows(nullptr);  // another window changed: it stays
  EXPECT_EQ(left(inner), 300);
  SetKeepsItsPlace(inner);
  UnnestShownWindows(inner);
  EXPECT_EQ(left(inner), 300);
  HWND fresh = make(320, 220, 200, 150, nullptr);
  UnnestShownWindows(fresh);  // shown now: moved out
  RECT r{};
  GetWindowRect(fresh, &r);
  EXPECT_FALSE(r.left >= 100 && r.top >= 100 && r.right <= 900 && r.bottom <= 700);
  HWND owned = make(340, 240, 200, 150, outer);
  UnnestShownWindows(nullptr);  // owned: moved out whatever changed
  GetWindowRect(owned, &r);
  EXPECT_FALSE(r.left >= 100 && r.top >= 100 && r.right <= 900 && r.bottom <= 700);
  for (HWND hw : {owned, fresh, inner, outer}) DestroyWindow(hw);
}

// The X window of a decorated window holds its scroll bars with the client:
// a dialog over the bar of an enlarged, scrolling window lies inside it.
TEST(Unnest, TheXWindowHoldsTheScrollBars) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HXUI_TestUnnestBars";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 10, 10, 600, 400, nullptr,
                           nullptr, wc.hInstance, nullptr);
  ASSERT_NE(h, nullptr);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 999, 100, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  RECT c{};
  GetClientRect(h, &c);
  MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&c), 2);
  RECT x = XRectOf(h);
  EXPECT_EQ(x.left, c.left);
  EXPECT_EQ(x.top, c.top);
  EXPECT_EQ(x.bottom, c.bottom);
  EXPECT_EQ(x.right, c.right + GetSystemMetrics(SM_CXVSCROLL));
  DestroyWindow(h);
}

// The system's message box opens centred on its owner, wholly inside it;
// the thread's watch moves it out as it is shown, and its text and buttons
// stay the system's.
struct BoxSeen {
  HWND owner = nullptr, box = nullptr;
  RECT boxX{}, ownerX{};
  wchar_t text[64] = {};
};
BoxSeen* seen = nullptr;

BOOL CALLBACK findBox(HWND h, LPARAM) {
  if (!IsSystemDialog(h) || !IsWindowVisible(h)) return TRUE;
  seen->box = h;
  return FALSE;
}

void CALLBACK lookAtBox(HWND, UINT, UINT_PTR id, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), findBox, 0);
  if (!seen->box) return;
  KillTimer(nullptr, id);
  seen->boxX = XRectOf(seen->box);
  seen->ownerX = XRectOf(seen->owner);
  GetDlgItemTextW(seen->box, 0xFFFF, seen->text, 64);
  PostMessageW(seen->box, WM_COMMAND, IDOK, 0);
}

TEST(Unnest, TheSystemsMessageBoxLeavesItsOwner) {
  WatchTopLevelWindows();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HXUI_TestUnnestBoxOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, wc.lpszClassName, L"主窗口", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 1000, 760,
                               nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(owner, nullptr);
  BoxSeen s;
  s.owner = owner;
  seen = &s;
  SetTimer(nullptr, 0, 100, lookAtBox);
  int answer = MessageBoxW(owner, L"确定要粉碎吗？", L"粉碎确认", MB_OK | MB_ICONWARNING);
  seen = nullptr;
  EXPECT_EQ(answer, IDOK);
  ASSERT_NE(s.box, nullptr);
  const RECT &b = s.boxX, &o = s.ownerX;
  EXPECT_FALSE(b.left >= o.left && b.top >= o.top && b.right <= o.right && b.bottom <= o.bottom)
      << "box " << b.left << "," << b.top << "," << b.right << "," << b.bottom << " inside " << o.left << "," << o.top
      << "," << o.right << "," << o.bottom;
  // Moved by the least way out: it still overlaps its owner.
  EXPECT_LT(b.left, o.right);
  EXPECT_LT(b.top, o.bottom);
  EXPECT_STREQ(s.text, L"确定要粉碎吗？");
  DestroyWindow(owner);
}

}  // namespace
}  // namespace hxui
