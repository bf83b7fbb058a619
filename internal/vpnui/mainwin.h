#pragma once
// The main window's frame both clients build the same way: its class, size
// and icons, the messages every main window answers alike, and the message
// loop.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string_view>

namespace hx::vpnui {

// Posted by workers when the log ring or the state changed.
inline constexpr UINT kMsgRefresh = WM_APP + 1;

// The outer size of a window whose client area is cw x ch in `style`.
SIZE frameFor(int cw, int ch, DWORD style);

struct MainWindow {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  HICON big = nullptr, small = nullptr;
};
// Registers the class and creates the window (not yet shown) with a client
// area of cw x ch and the suite's icons; the process ends when either fails.
MainWindow createMainWindow(WNDPROC proc, const wchar_t* cls, const wchar_t* title, DWORD style, int cw, int ch);

// The main window's shared messages: painting without erasing, the minimum
// client size (minW x minH in `style`), the second timer and kMsgRefresh
// running `tick` (the timer only while the window can be seen: minimised or
// hidden it stops, and it refreshes and starts again when the window comes
// back), close and destroy (which clears *main and ends the loop). WM_SIZE
// and WM_SHOWWINDOW are looked at and left to the caller (false).
// True with *out when the message is one of them.
struct MainFrame {
  std::atomic<HWND>* main;
  int minW, minH;
  DWORD style;
  void (*paint)(HWND);
  void (*tick)();
};
bool mainMessage(const MainFrame& f, HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* out);

// Handles what start-up already queued; a quit among it ends here. Else shows
// the window in front, logs that it is open, runs onShown and pumps messages until
// the quit, sleeping while none is waiting.
void runMainLoop(HWND w, std::string_view version, const std::function<void()>& onShown);

}  // namespace hx::vpnui
