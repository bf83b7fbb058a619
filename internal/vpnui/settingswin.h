#pragma once
// The settings window both clients open over their main window: made once
// and kept hidden, shown with the main window disabled behind it (so it acts
// as a dialog), hidden again on close with the main window back in front.
// Its procedure asks settingsMessage first for what both answer alike.
#include <windows.h>

#include "frame/win/win.h"

namespace hx::vpnui {

struct SettingsWindowArgs {
  const wchar_t* cls = nullptr;
  WNDPROC proc = nullptr;
  const wchar_t* title = nullptr;
  int clientW = 0, clientH = 0;
  UINT classStyle = 0;
  HICON big = nullptr, small = nullptr;  // the class's and the window's icons, when given
  HWND owner = nullptr;                  // the window it stays above, if any
  hx::DarkTitleOptions dark;
};
inline constexpr DWORD kSettingsStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// Registers the class and makes the window (hidden) with that client area in
// kSettingsStyle, its icons and a dark title bar. 0 when the class or the
// window could not be made; GetLastError says why, and *classFailed (when
// given) whether it was the class.
HWND createSettingsWindow(const SettingsWindowArgs& a, bool* classFailed = nullptr);

// Shows the window in front with `behind` (the main window, may be 0)
// disabled until it is hidden.
void showSettings(HWND set, HWND behind);
// Hides the window; `behind` takes input again and comes to the front.
void hideSettings(HWND set, HWND behind);

// The messages both settings windows answer alike: painting without erasing
// and the close box, which only hides (through onClose, which calls
// hideSettings and forgets what the form showed). True with *out when the
// message is one of them.
struct SettingsFrame {
  void (*paint)(HWND);
  void (*onClose)();
};
bool settingsMessage(const SettingsFrame& f, HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* out);

}  // namespace hx::vpnui
