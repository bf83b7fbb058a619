/*
 * Exercises the settings window and the main windows' message handling on real Win32 windows. The
 * first test opens a settings window over a plain owner, closes it by message, finds it hidden but
 * alive, then provokes a class registration failure. The second feeds show and size messages
 * straight to mainMessage and counts the refreshes. The callbacks capture nothing, so they report
 * through the counters and the window handle kept at namespace scope.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "internal/vpnui/mainwin.h"
#include "internal/vpnui/settingswin.h"

namespace hx::vpnui {
namespace {

int ticks = 0, closes = 0;
HWND settingsHwnd = nullptr;

LRESULT CALLBACK settingsProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The first callback validates the window; without that, Windows would go on generating WM_PAINT
  // for it.
  const SettingsFrame f{[](HWND) { ValidateRect(settingsHwnd, nullptr); },
                        [] {
                          ++closes;
                          // No main window is passed here, so the test calls hideSettings again
                          // with it before expecting it enabled.
                          hideSettings(settingsHwnd, nullptr);
                        }};
  if (LRESULT r; settingsMessage(f, h, m, wp, lp, &r)) return r;
  return DefWindowProcW(h, m, wp, lp);
}

HWND plainWindow() {
  // The static initialiser registers the class once for both tests; a second registration under
  // the same name would fail.
  static const ATOM cls = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VPNUI_TestMain";
    return RegisterClassExW(&wc);
  }();
  (void)cls;
  return CreateWindowExW(0, L"VPNUI_TestMain", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(SettingsWindow, OpensOverTheMainWindowAndCloseOnlyHidesIt) {
  HWND main = plainWindow();
  ShowWindow(main, SW_SHOW);
  settingsHwnd = createSettingsWindow({.cls = L"VPNUI_TestSettings",
                                       .proc = settingsProc,
                                       .title = L"设置",
                                       .clientW = 500,
                                       .clientH = 400,
                                       .owner = main});
  ASSERT_NE(settingsHwnd, nullptr);
  RECT rc{};
  GetClientRect(settingsHwnd, &rc);
  EXPECT_EQ(rc.right, 500);
  EXPECT_EQ(rc.bottom, 400);
  EXPECT_FALSE(IsWindowVisible(settingsHwnd));  // made once, shown on demand

  showSettings(settingsHwnd, main);
  EXPECT_TRUE(IsWindowVisible(settingsHwnd));
  EXPECT_FALSE(IsWindowEnabled(main));

  SendMessageW(settingsHwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindow(settingsHwnd));  // hidden, not destroyed: its form stays for the next opening
  EXPECT_FALSE(IsWindowVisible(settingsHwnd));
  EXPECT_EQ(SendMessageW(settingsHwnd, WM_ERASEBKGND, 0, 0), 1);

  hideSettings(settingsHwnd, main);
  EXPECT_TRUE(IsWindowEnabled(main));

  // A second class of the same name cannot be made: no window, no crash, and
  // the caller learns it was the class, with the system's reason.
  bool classFailed = false;
  EXPECT_EQ(createSettingsWindow({.cls = L"VPNUI_TestSettings", .proc = settingsProc, .title = L"设置"}, &classFailed),
            nullptr);
  // Read straight after the call, before another API call can replace the thread's last error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_TRUE(classFailed);
  // The owned window goes first, since destroying its owner would destroy it too.
  DestroyWindow(settingsHwnd);
  DestroyWindow(main);
}

TEST(MainFrame, EachWindowStopsAndRestartsItsOwnTicker) {
  std::atomic<HWND> mainA{nullptr}, mainB{nullptr};
  HWND a = plainWindow(), b = plainWindow();
  const MainFrame fa{&mainA, 100, 100, WS_OVERLAPPEDWINDOW, [](HWND) {}, [] { ++ticks; }};
  // Both frames count into ticks, so a stray refresh from either window shows up in the checks.
  const MainFrame fb{&mainB, 100, 100, WS_OVERLAPPEDWINDOW, [](HWND) {}, [] { ++ticks; }};
  ShowWindow(a, SW_SHOW);
  ShowWindow(b, SW_SHOW);
  LRESULT r;
  ticks = 0;
  mainMessage(fa, a, WM_SHOWWINDOW, FALSE, 0, &r);  // a is hidden: its ticker stops
  mainMessage(fb, b, WM_SHOWWINDOW, TRUE, 0, &r);   // b never stopped: nothing to restart
  EXPECT_EQ(ticks, 0);
  mainMessage(fa, a, WM_SHOWWINDOW, TRUE, 0, &r);  // a back in view: refreshed at once
  EXPECT_EQ(ticks, 1);
  mainMessage(fa, a, WM_SHOWWINDOW, TRUE, 0, &r);  // already running
  EXPECT_EQ(ticks, 1);
  // Minimising stops the ticker as hiding does, and restoring refreshes at once, taking the count
  // from 1 to 2.
  mainMessage(fa, a, WM_SIZE, SIZE_MINIMIZED, 0, &r);
  mainMessage(fa, a, WM_SIZE, SIZE_RESTORED, 0, &r);
  EXPECT_EQ(ticks, 2);
  DestroyWindow(a);
  DestroyWindow(b);
}

}  // namespace
}  // namespace hx::vpnui
