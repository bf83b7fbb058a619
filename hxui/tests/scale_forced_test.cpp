#include "hxui/adopt.h"
#include "hxui/scale_forced.h"
#include "hxui/view.h"

#include <gtest/gtest.h>

#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/profile.h"
#include "hxui/startup.h"
#include "hxui/tests/test_support.h"

namespace hxui {
namespace {

using Args = std::vector<std::wstring>;

TEST(ForcedScale, ReadingTheFactor) {
  struct Row {
    const wchar_t* env;
    Args args;
    double want;
  };
  const Row rows[] = {
      {L" 1.5 ", {L"p.exe"}, 1.5},
      {L"1", {L"p.exe"}, 0},
      {L"4", {L"p.exe"}, 4},
      {L"4.01", {L"p.exe"}, 0},
      {L"abc", {L"p.exe", L"-scale", L"2"}, 0},  // a set variable wins even when invalid
      {L"nan", {L"p.exe"}, 0},
      {L"1.5x", {L"p.exe"}, 0},
      {L"", {L"p.exe", L"-scale", L"2", L"--scale=1.25"}, 1.25},  // the last wins
      {L"  ", {L"p.exe", L"--scale", L" 3 "}, 3},
      {L"", {L"p.exe", L"-scale=2.5"}, 2.5},
      {L"", {L"p.exe", L"-scale"}, 0},  // no value
      {L"", {L"p.exe", L"-scale", L"-port", L"9000"}, 0},
      {L"", {L"p.exe", L"-scalex", L"2"}, 0},
      {L"\t2\n", {L"p.exe"}, 2},
      {L"", {L"p.exe", L"--scale= 1.75 "}, 1.75},               // "=" form, trimmed
      {L"", {L"p.exe", L"-scale="}, 0},                         // "=" with nothing after it
      {L"", {L"p.exe", L"-scale", L"  "}, 0},                   // a blank value
      {L"", {L"p.exe", L"--scale", L"2", L"-scale", L"9"}, 0},  // the last wins, even out of range
      {L"", {L"p.exe", L"-scale", L"2", L"-scale"}, 2},         // a trailing "-scale" has no value
      {L"", {L"p.exe", L"--scale=1.5", L"-scale", L"abc"}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(parseForcedScale(r.env, r.args), r.want) << r.env << " " << r.args.size();
}

TEST(ForcedScale, StrippingTheArguments) {
  struct Row {
    Args in, out;
  };
  const Row rows[] = {
      {{L"p.exe", L"-scale", L"1.5", L"-port", L"9000"}, {L"p.exe", L"-port", L"9000"}},
      {{L"p.exe", L"-scale", L"-port", L"9000"}, {L"p.exe", L"9000"}},
      {{L"p.exe", L"--scale=2", L"-hidden", L"-scale"}, {L"p.exe", L"-hidden"}},
      {{L"p.exe", L"-scalefoo", L"x"}, {L"p.exe", L"-scalefoo", L"x"}},
      {{L"p.exe", L"-scale=1.5", L"--scale", L"x", L"a"}, {L"p.exe", L"a"}},
      {{L"p.exe", L"-a", L"--scale=", L"-b"}, {L"p.exe", L"-a", L"-b"}},
      {{L"p.exe", L"--scale"}, {L"p.exe"}},
      {{L"p.exe", L"-scale", L"--scale", L"2", L"-x"}, {L"p.exe", L"2", L"-x"}},  // the value is taken blindly
  };
  for (const Row& r : rows) EXPECT_EQ(stripScaleArgs(r.in), r.out);
}

TEST(ForcedScale, StartSetsProfileAndFactor) {
  hxui::testing::ScaleState guard;
  SetEnvironmentVariableW(L"HXUI_SCALE", nullptr);
  Args rest = Start("hx-tool", {L"p.exe", L"-scale", L"1.5", L"-port", L"9000"});
  EXPECT_EQ(rest, (Args{L"p.exe", L"-port", L"9000"}));
  EXPECT_EQ(ForcedScale(), 1.5);
  EXPECT_TRUE(CurrentProfile().canvasClip);
  EXPECT_EQ(forcedPx(101), 152);
  EXPECT_EQ(forcedPx(-33), -50);
  SetProfile(Profile{});
}

TEST(ForcedScale, StartStripsTheArgumentsWhicheverSourceDecides) {
  hxui::testing::ScaleState guard;
  struct Row {
    const wchar_t* env;
    double want;
  };
  // HXUI_SCALE, when set, decides alone (else the last argument does); the
  // arguments are stripped either way.
  const Row rows[] = {{L" 2 ", 2}, {L"abc", 0}, {nullptr, 1.2}, {L"5", 0}};
  for (const Row& r : rows) {
    SetForcedScale(0);
    SetEnvironmentVariableW(L"HXUI_SCALE", r.env);
    Args rest = forcedStartup({L"p.exe", L"-scale", L"3", L"-x", L"--scale=1.2"});
    EXPECT_EQ(rest, (Args{L"p.exe", L"-x"})) << (r.env ? r.env : L"unset");
    EXPECT_EQ(ForcedScale(), r.want) << (r.env ? r.env : L"unset");
  }
  SetEnvironmentVariableW(L"HXUI_SCALE", nullptr);
}

// The factor a window takes: a tier up to the request that leaves a client
// of at least 480 and holds the window's whole design, down to 1, where the
// content scrolls only when even that does not hold it.
TEST(ForcedScale, ChoosingTheFactorThatHoldsTheWholeWindow) {
  struct Row {
    double req;
    SIZE room, design;
    double want;
    bool scrolls;
  };
  const Row rows[] = {
      // By the height the work area leaves alone (a design that fits anywhere).
      {2.0, {4000, 700}, {0, 0}, 1.3, false},
      {1.2, {4000, 500}, {0, 0}, 1.15, false},
      {1.1, {4000, 400}, {0, 0}, 1.1, false},
      {2.0, {4000, 2000}, {0, 0}, 1.5, false},
      {1.5, {4000, 720}, {0, 0}, 1.5, false},
      // 1366 x 768 less a frame of 6 x 26: an editor of 1000 x 640 holds at
      // 1.15 only (1.3 leaves 1045 x 569 of it), one of 820 x 500 at 1.3.
      {1.5, {1360, 742}, {1000, 640}, 1.15, false},
      {1.5, {1360, 742}, {820, 500}, 1.3, false},
      {1.5, {1360, 742}, {600, 400}, 1.5, false},
      // Too wide even unenlarged: 1, and it scrolls.
      {1.5, {1360, 742}, {1400, 600}, 1, true},
      // Too wide at every tier but not at 1.1 (asked for itself).
      {1.1, {1360, 742}, {1200, 600}, 1.1, false},
      {1.1, {1360, 742}, {1300, 600}, 1, false},
      // 1600 x 1000: a window of 860 x 720 holds at 1.3, not at 1.5.
      {1.5, {1594, 974}, {860, 720}, 1.3, false},
      {2.0, {1594, 974}, {860, 720}, 1.3, false},
      // At the edge: a design whose enlargement is exactly the room fits
      // (the hub's 648 high at 1.5 under a 28 px frame on 1600 x 1000), one
      // pixel less does not.
      {1.5, {1594, 972}, {1000, 648}, 1.5, false},
      {1.5, {1594, 971}, {1000, 648}, 1.3, false},
      {1.5, {1594, 972}, {1063, 648}, 1.3, false},  // 1063 x 1.5 = 1594.5 rounds to 1595: too wide
      {1.3, {1594, 650}, {1000, 500}, 1.3, false},
      {1.3, {1594, 649}, {1000, 500}, 1.15, false},
      {1.15, {1150, 974}, {1000, 600}, 1.15, false},
      {1.15, {1149, 974}, {1000, 600}, 1, false},
      // Unenlarged, a design exactly as wide as the room does not scroll.
      {1.5, {1360, 742}, {1360, 600}, 1, false},
      {1.5, {1360, 742}, {1361, 600}, 1, true},
  };
  for (const Row& r : rows) {
    TierChoice c = chooseForcedTier(r.req, r.room, r.design);
    EXPECT_EQ(c.factor, r.want) << r.req << " " << r.design.cx << "x" << r.design.cy;
    EXPECT_EQ(c.scrolls, r.scrolls) << r.req << " " << r.design.cx << "x" << r.design.cy;
  }
  EXPECT_EQ(tierNotice(2.0, 1.3), "当前屏幕放不下 200%，已按 130% 显示");
  EXPECT_EQ(tierNotice(1.5, 1), "当前屏幕放不下 150%，已按 100% 显示");
}

struct Windows {
  HWND host, child, grandchild, popup;
  Windows() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    host = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 20, 20, 100, 100, nullptr, nullptr, inst, nullptr);
    RECT w, c;
    GetWindowRect(host, &w);
    GetClientRect(host, &c);
    SetWindowPos(host, nullptr, 20, 20, 600 + (w.right - w.left - c.right), 400 + (w.bottom - w.top - c.bottom),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 10, 10, 101, 33, host, nullptr, inst, nullptr);
    grandchild = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 4, 2, 20, 10, child, nullptr, inst, nullptr);
    popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, host, nullptr, inst, nullptr);
  }
  ~Windows() {
    DestroyWindow(popup);
    DestroyWindow(host);
  }
  static RECT inParent(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

void expectRect(HWND h, int x, int y, int w, int hgt, const char* what) {
  RECT r = Windows::inParent(h);
  EXPECT_EQ(r.left, x) << what;
  EXPECT_EQ(r.top, y) << what;
  EXPECT_EQ(r.right - r.left, w) << what;
  EXPECT_EQ(r.bottom - r.top, hgt) << what;
}

TEST(ForcedScale, EnlargingAHostAndKeepingItsChildrenInLine) {
  hxui::testing::ScaleState guard;
  Windows ws;
  SetForcedScale(1.5);
  EXPECT_EQ(forcedScaleOf(ws.child), 0);
  auto kids = collectChildrenForced(ws.host, 0);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].h, ws.child);
  EXPECT_EQ(kids[1].h, ws.grandchild);
  EXPECT_EQ(kids[1].depth, 1);

  HostSizes s = scaleHostForced(ws.host);
  EXPECT_EQ(s.logicalW, 600);
  EXPECT_EQ(s.physW, 900);
  EXPECT_EQ(s.physH, 600);
  RECT c;
  GetClientRect(ws.host, &c);
  EXPECT_EQ(c.right, 900);
  EXPECT_EQ(c.bottom, 600);
  expectRect(ws.child, 15, 15, 152, 50, "child enlarged");
  expectRect(ws.grandchild, 6, 3, 30, 15, "grandchild enlarged");
  EXPECT_TRUE(isForcedHost(ws.host));

  // Painters see logical units; the factor reaches children, not popups: a
  // popup paints at the size its own window has, in every program's form.
  EXPECT_EQ(clientRect(ws.host), (rectT{0, 0, 600, 400}));
  EXPECT_EQ(forcedScaleOf(ws.child), 1.5);
  EXPECT_EQ(forcedScaleOf(ws.grandchild), 1.5);
  EXPECT_EQ(forcedScaleOf(ws.popup), 0);
  UseProfile("hxbox");
  EXPECT_EQ(forcedScaleOf(ws.popup), 0);
  SetProfile(Profile{});

  // A second audit does not enlarge the host again.
  s = scaleHostForced(ws.host);
  EXPECT_EQ(s.physW, 900);
  GetClientRect(ws.host, &c);
  EXPECT_EQ(c.right, 900);

  // The program lays the child out again in logical units: the next paint
  // check moves it back into the enlarged layout.
  MoveWindow(ws.child, 20, 10, 101, 33, FALSE);
  enforceForcedChildren(ws.host);
  expectRect(ws.child, 30, 15, 152, 50, "child re-enlarged");
  // One pixel off its applied rectangle is left alone.
  MoveWindow(ws.child, 31, 15, 152, 50, FALSE);
  enforceForcedChildren(ws.host);
  expectRect(ws.child, 31, 15, 152, 50, "child left alone");
}

TEST(ForcedScale, ClientRectDividesByTheFactor) {
  hxui::testing::ScaleState guard;
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 151, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  SetForcedScale(1.5);
  markForcedScaled(w);
  EXPECT_EQ(clientRect(w), (rectT{0, 0, 200, 100}));  // 100.67 truncated
  SetForcedScale(0);
  EXPECT_EQ(clientRect(w), (rectT{0, 0, 300, 151}));
  DestroyWindow(w);
}

TEST(ForcedScale, FittingIntoTheWorkArea) {
  hxui::testing::ScaleState guard;
  SIZE wa = WorkArea();
  ASSERT_GT(wa.cx, 0);
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  RECT wr, c;
  GetWindowRect(w, &wr);
  GetClientRect(w, &c);
  int frameW = wr.right - wr.left - c.right, frameH = wr.bottom - wr.top - c.bottom;
  SetWindowPos(w, nullptr, 0, 0, frameW + wa.cx, frameH + 200, SWP_NOZORDER | SWP_NOACTIVATE);
  SetForcedScale(1.5);
  SIZE got = FitWindowToWorkArea(w);
  // As wide as the work area: it holds at no tier, so it is not enlarged and
  // keeps what the work area holds of it unenlarged.
  EXPECT_EQ(FactorFor(w), 1);
  int maxW = wa.cx - frameW;
  EXPECT_EQ(got.cx, maxW);
  EXPECT_EQ(got.cy, 200);
  EXPECT_EQ(ForcedScale(), 1.5);  // the request stays for the next window
  // Fits already: nothing changes.
  SIZE again = FitWindowToWorkArea(w);
  EXPECT_EQ(again.cx, maxW);
  // Clamping a window larger than the work area crops it.
  SetForcedScale(0);
  SetWindowPos(w, nullptr, 30, 30, wa.cx + 50, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(w, &wr);  // the system may cap the size near the screen's
  int over = wr.right - wr.left - wa.cx;
  ASSERT_GT(over, 0);
  ClampResult cr = ClampToWorkArea(w);
  EXPECT_TRUE(cr.clamped);
  EXPECT_EQ(cr.croppedW, over);
  EXPECT_EQ(cr.croppedH, 0);
  GetWindowRect(w, &wr);
  EXPECT_EQ(wr.right - wr.left, wa.cx);
  DestroyWindow(w);
}

}  // namespace
}  // namespace hxui

namespace hxui {
namespace {

LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

const wchar_t* ownClass() {
  static const wchar_t* name = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HXUI_TestTopLevel";
    RegisterClassW(&wc);
    return wc.lpszClassName;
  }();
  return name;
}

HWND ownWindow(int clientW, int clientH) {
  RECT r{0, 0, clientW, clientH};
  AdjustWindowRect(&r, WS_OVERLAPPED | WS_CAPTION, FALSE);
  return CreateWindowExW(0, ownClass(), L"", WS_OVERLAPPED | WS_CAPTION, 10, 10, r.right - r.left, r.bottom - r.top,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Without any audit, a window of the program's own class is enlarged when it
// is first shown, children and all, and paints in logical units; a window of
// a system class is left alone.
TEST(ForcedScale, EveryShownWindowTakesTheFactorWithoutTheAudit) {
  hxui::testing::ScaleState guard;
  SetEnvironmentVariableW(L"HXUI_LAYOUT_DEBUG", nullptr);
  WatchTopLevelWindows();
  SetForcedScale(1.5);
  HWND w = ownWindow(300, 200);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, w, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  HWND sys = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
  EXPECT_TRUE(fitPending(w));
  EXPECT_FALSE(fitPending(sys));
  ShowWindow(w, SW_SHOWNOACTIVATE);
  ShowWindow(sys, SW_SHOWNOACTIVATE);
  RECT c;
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, 450);
  EXPECT_EQ(c.bottom, 300);
  EXPECT_TRUE(isForcedHost(w));
  EXPECT_EQ(clientRect(w), (rectT{0, 0, 300, 200}));
  expectRect(child, 15, 15, 150, 45, "child enlarged at the first show");
  // Shown again later: not enlarged a second time.
  ShowWindow(w, SW_HIDE);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, 450);
  GetClientRect(sys, &c);
  EXPECT_EQ(c.right, 300);
  EXPECT_FALSE(isForcedHost(sys));
  DestroyWindow(sys);
  DestroyWindow(w);
}

// The watch and the host view stand in front of the window's own
// procedure: every message still reaches it, with its answer handed back,
// before and after the first show, and a destroyed window leaves nothing
// that a window made after it (its handle may come back) would meet.
LRESULT CALLBACK answeringProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP + 7) return LRESULT(w + 1);
  return DefWindowProcW(h, m, w, l);
}

TEST(ForcedScale, AWatchedWindowStillAnswersThroughItsOwnProcedure) {
  hxui::testing::ScaleState guard;
  WatchTopLevelWindows();
  static const wchar_t* cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = answeringProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HXUI_TestAnswering";
    RegisterClassW(&wc);
    return wc.lpszClassName;
  }();
  for (int round = 0; round < 2; ++round) {
    HWND w = CreateWindowExW(0, cls, L"", WS_OVERLAPPED | WS_CAPTION, 10, 10, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(w);
    EXPECT_TRUE(fitPending(w));
    EXPECT_EQ(SendMessageW(w, WM_APP + 7, 41, 0), 42);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(fitPending(w));
    EXPECT_TRUE(hostViewOf(w, nullptr));
    EXPECT_EQ(SendMessageW(w, WM_APP + 7, 41, 0), 42);
    DestroyWindow(w);
    EXPECT_FALSE(hostViewOf(w, nullptr));
  }
}

// A button the pointer rests on asks to hear when the pointer leaves; once
// another window takes the activation, the visit is over: the button is no
// longer lit and nothing keeps checking for the pointer.
TEST(ForcedScale, AnotherWindowActivatedEndsThePointersVisit) {
  hxui::testing::ScaleState guard;
  WatchTopLevelWindows();
  HWND w = ownWindow(300, 200);
  ASSERT_TRUE(w);
  Button* b = NewButton(w, GetModuleHandleW(nullptr), 20, 20, 120, 36, "悬停", BtnGhost, nullptr);
  ShowWindow(w, SW_SHOW);
  SetActiveWindow(w);
  RECT r;
  GetWindowRect(b->Hwnd, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(b->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  ASSERT_TRUE(b->hover);
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&q));
  ASSERT_EQ(q.hwndTrack, b->Hwnd);

  HWND other = ownWindow(200, 100);
  ShowWindow(other, SW_SHOW);
  SetActiveWindow(other);
  EXPECT_FALSE(b->hover);
  EXPECT_FALSE(b->tracking);
  q = {sizeof q, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&q));
  EXPECT_FALSE(q.hwndTrack == b->Hwnd && (q.dwFlags & TME_LEAVE));
  DestroyWindow(other);
  DestroyWindow(w);
}

// A window taller than the work area is shrunk into it when shown, at the
// factor 1 too, and a minimum size never pushes it out again.
TEST(ForcedScale, EveryShownWindowFitsTheWorkArea) {
  hxui::testing::ScaleState guard;
  WatchTopLevelWindows();
  RECT wa = WorkAreaOf(nullptr);
  ASSERT_GT(wa.bottom - wa.top, 0);
  int tall = int(wa.bottom - wa.top) + 300;
  HWND w = ownWindow(400, tall);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_LE(r.bottom - r.top, wa.bottom - wa.top);
  EXPECT_GE(r.top, wa.top);
  EXPECT_LE(r.bottom, wa.bottom);
  ClampClientMin(w, 400, tall);
  GetWindowRect(w, &r);
  EXPECT_GE(r.top, wa.top);
  EXPECT_LE(r.bottom, wa.bottom);
  DestroyWindow(w);
}

}  // namespace
}  // namespace hxui
