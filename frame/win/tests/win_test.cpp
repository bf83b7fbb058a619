#include "frame/win/win.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/text.h"
#include "frame/win/tray.h"

namespace {

// A plain top-level popup window for placement and icon checks.
HWND MakeWindow(int x, int y, int w, int h, const wchar_t* cls = L"HxFrameTestWnd") {
  static bool once = [] {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HxFrameTestWnd";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)once;
  return CreateWindowExW(0, cls, L"t", WS_POPUP, x, y, w, h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::vector<DWORD> dwmCalls;
HRESULT dwmResult20 = S_OK;
COLORREF dwmBorder = CLR_INVALID;  // the value attribute 34 was given
HRESULT WINAPI FakeDwm(HWND, DWORD attr, LPCVOID value, DWORD size) {
  EXPECT_EQ(size, 4u);
  if (attr == 34) dwmBorder = *static_cast<const COLORREF*>(value);
  else EXPECT_EQ(*static_cast<const BOOL*>(value), TRUE);
  dwmCalls.push_back(attr);
  return attr == 20 ? dwmResult20 : S_OK;
}

}  // namespace

TEST(ClampPos, Table) {
  RECT work{0, 0, 1600, 960};
  struct Case {
    RECT r;
    bool moved;
    LONG x, y;
  } cases[] = {
      {{100, 100, 500, 400}, false, 100, 100},    // fits: stays
      {{1400, 100, 1800, 400}, true, 600, 100},   // right edge past: centred
      {{100, 800, 500, 1100}, true, 100, 660},    // bottom past: moved up
      {{-50, -40, 300, 200}, false, -50, -40},    // left of / above: not moved
      {{10, 20, 2010, 1220}, true, 0, 0},         // wider and taller: pinned to the left/top
      {{0, 0, 2000, 1200}, false, 0, 0},          // already there: no call
      {{1300, 900, 1601, 1000}, true, 649, 860},  // odd leftover halves toward zero
  };
  for (const auto& c : cases) {
    POINT to;
    EXPECT_EQ(hx::ClampPos(c.r, work, &to), c.moved) << c.r.left << "," << c.r.top;
    EXPECT_EQ(to.x, c.x);
    EXPECT_EQ(to.y, c.y);
  }
  RECT offset{100, 50, 1700, 1010};
  POINT to;
  EXPECT_TRUE(hx::ClampPos({1500, 60, 2000, 200}, offset, &to));
  EXPECT_EQ(to.x, 100 + (1600 - 500) / 2);
}

TEST(WinHelpers, ClampMovesRealWindowWithoutResizing) {
  RECT w = hx::workArea();
  HWND h = MakeWindow(w.right - 100, w.top + 10, 400, 300);
  ASSERT_TRUE(h);
  hx::clampToWorkArea(h);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, w.left + ((w.right - w.left) - 400) / 2);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 300);
  hx::clampToWorkArea(nullptr);
  DestroyWindow(h);
}

TEST(WinHelpers, WindowTextIsCutAt511Units) {
  HWND h = MakeWindow(0, 0, 10, 10);
  ASSERT_TRUE(h);
  std::wstring longText(600, L'\u4e2d');
  SetWindowTextW(h, longText.c_str());
  std::string got = hx::getWindowText(h);
  EXPECT_EQ(hx::Widen(got).size(), 511u);
  SetWindowTextW(h, L"");
  EXPECT_EQ(hx::getWindowText(h), "");
  DestroyWindow(h);
}

TEST(WinHelpers, DarkTitleBarCalls) {
  HWND fake = reinterpret_cast<HWND>(intptr_t(0x1234));
  struct Case {
    HWND w;
    HRESULT r20;
    bool retry;
    std::vector<DWORD> want;
    COLORREF border = CLR_INVALID;
  } cases[] = {
      {fake, S_OK, true, {20}},
      {fake, E_INVALIDARG, true, {20, 19}},
      {fake, E_INVALIDARG, false, {20}},
      {nullptr, E_INVALIDARG, true, {}},
      {fake, S_OK, true, {20, 34}, 0x0015110F},
      {fake, E_INVALIDARG, true, {20, 19, 34}, 0},
      {nullptr, S_OK, true, {}, 0x0015110F},
  };
  for (const auto& c : cases) {
    dwmCalls.clear();
    dwmBorder = CLR_INVALID;
    dwmResult20 = c.r20;
    hx::DarkTitleOptions o;
    o.retryOld = c.retry;
    o.border = c.border;
    o.setAttr = FakeDwm;
    hx::enableDarkTitleBar(c.w, o);
    EXPECT_EQ(dwmCalls, c.want);
    EXPECT_EQ(dwmBorder, c.w ? c.border : CLR_INVALID);
  }
  HWND h = MakeWindow(0, 0, 10, 10);
  hx::enableDarkTitleBar(h);  // the real DWM call must be harmless
  DestroyWindow(h);
}

TEST(WinHelpers, DrawnIcon) {
  std::string px = hx::AppIconBGRA();
  ASSERT_EQ(px.size(), 16u * 16u * 4u);
  auto at = [&](int x, int y) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&px[size_t((y * 16 + x) * 4)]);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const std::vector<int> white{255, 255, 255, 255}, ground{255, 92, 124, 255};
  struct Case {
    int x, y;
    const std::vector<int>& want;
  } cases[] = {
      {8, 8, white},   {8, 2, white},   {2, 8, white},    {0, 0, ground},  {8, 11, ground},  {5, 12, white},
      {10, 13, white}, {4, 12, ground}, {11, 13, ground}, {8, 14, ground}, {15, 15, ground},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;

  // The test program has no icon resource 1, so both forms draw.
  for (bool drawOnly : {false, true}) {
    HICON icon = hx::createAppIcon(GetModuleHandleW(nullptr), drawOnly);
    ASSERT_TRUE(icon);
    ICONINFO ii;
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    BITMAP bm;
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(WinHelpers, IconPairFallsBack) {
  EXPECT_EQ(hx::winIconPair(nullptr), std::make_pair(HICON(nullptr), HICON(nullptr)));
  HICON fb = hx::createAppIcon(nullptr, true);
  EXPECT_EQ(hx::winIconPair(fb), std::make_pair(fb, fb));
  HWND h = MakeWindow(0, 0, 10, 10);
  hx::winIconApply(h, fb, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0)), fb);
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);
  hx::winIconApply(nullptr, fb, fb);
  DestroyWindow(h);
  DestroyIcon(fb);
}

TEST(WinHelpers, WithPhysicalRunsAndRestores) {
  using GetCtx = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using Same = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  HMODULE u = GetModuleHandleW(L"user32.dll");
  auto get = reinterpret_cast<GetCtx>(reinterpret_cast<void*>(GetProcAddress(u, "GetThreadDpiAwarenessContext")));
  auto same = reinterpret_cast<Same>(reinterpret_cast<void*>(GetProcAddress(u, "AreDpiAwarenessContextsEqual")));
  DPI_AWARENESS_CONTEXT before = get ? get() : nullptr;
  int ran = 0;
  hx::withPhysical([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  if (get && same) EXPECT_TRUE(same(before, get()));
}

TEST(WinHelpers, SingleInstance) {
  std::string name = "HxFrameTestSingle-" + std::to_string(GetCurrentProcessId());
  int failed = 0;
  hx::SingleInstanceOptions counting;
  counting.onMutexFailed = [&](DWORD) { ++failed; };
  EXPECT_TRUE(hx::acquireSingleInstance(name, "HxFrameTestWnd", counting));

  // A second take finds the mutex: the default restores the other window.
  HWND other = MakeWindow(10, 10, 100, 100);
  ShowWindow(other, SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(IsIconic(other));
  EXPECT_FALSE(hx::acquireSingleInstance(name, "HxFrameTestWnd"));
  EXPECT_FALSE(IsIconic(other));
  DestroyWindow(other);

  // No window of the class yet: still refused.
  EXPECT_FALSE(hx::acquireSingleInstance(name, "HxFrameNoSuchClass"));
  int others = 0;
  hx::SingleInstanceOptions o;
  o.onOther = [&] { ++others; };
  EXPECT_FALSE(hx::acquireSingleInstance(name, "", o));
  EXPECT_EQ(others, 1);
  EXPECT_EQ(failed, 0);
}

TEST(WinHelpers, MessageLoopRunsItsHooksAndEndsWithTheQuitCode) {
  static int seen = 0;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_APP + 3) {
      ++seen;
      PostQuitMessage(7);
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HxFramePumpTest";
  RegisterClassExW(&wc);
  HWND h = MakeWindow(0, 0, 10, 10, L"HxFramePumpTest");
  ASSERT_TRUE(h);
  // The first dry queue posts the message; the second dry spell would be an
  // idle turn, which must not come before the posted message is handled.
  int firstIdle = 0, idle = 0, translated = 0;
  hx::MessageLoop loop;
  loop.firstIdle = [&] {
    ++firstIdle;
    PostMessageW(h, WM_APP + 3, 0, 0);
  };
  loop.idle = [&] { ++idle; };
  loop.preTranslate = [&](MSG& m) { translated += m.message == WM_APP + 3; };
  EXPECT_EQ(hx::runMessageLoop(loop), 7);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(firstIdle, 1);
  EXPECT_EQ(translated, 1);
  EXPECT_EQ(idle, 0);
  DestroyWindow(h);
}

// A clock on the window thread wakes the loop with no message in the queue:
// each wake runs it once, a 0 looks at the queue before sleeping again.
TEST(WinHelpers, MessageLoopWakesForTheProgramsClock) {
  int calls = 0;
  std::vector<DWORD> waits = {20, 0, 20};
  hx::MessageLoop loop;
  loop.nextDue = [&]() -> DWORD {
    if (calls == int(waits.size())) {
      PostQuitMessage(5);
      return INFINITE;
    }
    return waits[calls++];
  };
  EXPECT_EQ(hx::runMessageLoop(loop), 5);
  EXPECT_EQ(calls, 3);
}

namespace {

// Whether the shell still knows icon 1 of hwnd: a modify of a missing icon fails.
bool ShellHas(HWND hwnd) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = hwnd;
  d.uID = 1;
  d.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

}  // namespace

TEST(TrayIcon, NullWindowIsRefused) {
  hx::TrayIcon t;
  EXPECT_FALSE(t.add(nullptr, WM_APP + 1, nullptr, "tip"));
  EXPECT_FALSE(t.shown());
  t.remove();  // nothing to remove
  EXPECT_FALSE(t.shown());
}

TEST(TrayIcon, AddRemoveAndReaddAfterShellRestart) {
  HWND w = MakeWindow(0, 0, 10, 10);
  ASSERT_NE(w, nullptr);
  hx::TrayIcon t;
  // A tip longer than the field is cut to fit.
  std::string tip(200, 'x');
  ASSERT_TRUE(t.add(w, WM_APP + 1, LoadIconW(nullptr, IDI_APPLICATION), tip));
  EXPECT_TRUE(ShellHas(w));

  EXPECT_FALSE(t.readdOn(WM_APP + 2));
  // The shell lost the icon and then announces its new notification area.
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_TRUE(t.readdOn(RegisterWindowMessageW(L"TaskbarCreated")));
  EXPECT_TRUE(t.shown());
  EXPECT_TRUE(ShellHas(w));

  t.remove();
  EXPECT_FALSE(t.shown());
  EXPECT_FALSE(ShellHas(w));
  DestroyWindow(w);
}

// A class given a background brush has the system erase its windows with it;
// one given none leaves every pixel to the window's own painting. The style
// and the cursor are the ones given, the arrow when none is.
TEST(WinHelpers, RegisteredClassKeepsItsBrushStyleAndCursor) {
  HBRUSH brush = CreateSolidBrush(RGB(18, 20, 30));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), hand = LoadCursorW(nullptr, IDC_HAND);
  struct Case {
    const wchar_t* name;
    HBRUSH background;
    UINT style;
    HCURSOR cursor, wantCursor;
  } cases[] = {
      {L"HxFrameBrushTest", brush, CS_HREDRAW | CS_VREDRAW, nullptr, arrow},
      {L"HxFrameNoBrushTest", nullptr, 0, nullptr, arrow},
      {L"HxFrameHandTest", nullptr, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, hand, hand},
  };
  for (const Case& k : cases) {
    hx::WindowClass c;
    c.name = k.name, c.proc = DefWindowProcW, c.background = k.background, c.style = k.style, c.cursor = k.cursor;
    ASSERT_EQ(hx::registerWindowClass(c), 0u);
    HWND h = hx::createSizedWindow(c.name, "", WS_POPUP, 10, 10);
    ASSERT_TRUE(h);
    EXPECT_EQ(HBRUSH(GetClassLongPtrW(h, GCLP_HBRBACKGROUND)), k.background);
    EXPECT_EQ(UINT(GetClassLongPtrW(h, GCL_STYLE)), k.style);
    EXPECT_EQ(HCURSOR(GetClassLongPtrW(h, GCLP_HCURSOR)), k.wantCursor);
    DestroyWindow(h);
  }
  DeleteObject(brush);
}

TEST(WinHelpers, RegisteredClassMakesWindowsOfTheAskedClientSize) {
  hx::WindowClass c;
  c.name = L"HxFrameSizedTest";
  c.proc = DefWindowProcW;
  ASSERT_EQ(hx::registerWindowClass(c), 0u);
  EXPECT_EQ(hx::registerWindowClass(c), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  struct Case {
    DWORD style;
    int w, h;
  } cases[] = {
      {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 300, 200},
      {WS_POPUP, 120, 90},
  };
  for (const Case& k : cases) {
    HWND h = hx::createSizedWindow(c.name, "禾岫", k.style, k.w, k.h);
    ASSERT_TRUE(h);
    RECT r{};
    GetClientRect(h, &r);
    EXPECT_EQ(r.right - r.left, k.w);
    EXPECT_EQ(r.bottom - r.top, k.h);
    EXPECT_EQ(hx::getWindowText(h), "禾岫");
    DestroyWindow(h);
  }
  EXPECT_EQ(hx::createSizedWindow(L"HxNoSuchClass", "", WS_POPUP, 10, 10), nullptr);
}
