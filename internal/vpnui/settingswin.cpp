/*
 * Creates the settings window, then shows and hides it in step with the window behind it.
 * createSettingsWindow runs once per class name, and the handle it returns goes to showSettings
 * and hideSettings after that.
 */
#include "internal/vpnui/settingswin.h"

#include "internal/vpnui/mainwin.h"

namespace hx::vpnui {

HWND createSettingsWindow(const SettingsWindowArgs& a, bool* classFailed) {
  if (classFailed) *classFailed = false;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = a.classStyle;
  wc.lpfnWndProc = a.proc;
  wc.hInstance = inst;
  wc.hIcon = a.big;
  wc.hIconSm = a.small;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = a.cls;
  if (!RegisterClassExW(&wc)) {
    // Registering a name that is already registered fails too, so a second call ends here.
    if (classFailed) *classFailed = true;
    return nullptr;
  }
  SIZE s = frameFor(a.clientW, a.clientH, kSettingsStyle);
  HWND h = CreateWindowExW(0, a.cls, a.title, kSettingsStyle, CW_USEDEFAULT, CW_USEDEFAULT, s.cx, s.cy, a.owner,
                           nullptr, inst, nullptr);
  if (!h) return nullptr;
  if (a.big || a.small) winIconApply(h, a.big, a.small);
  enableDarkTitleBar(h, a.dark);
  return h;
}

void showSettings(HWND set, HWND behind) {
  if (!set) return;
  // Disabling the window behind is what makes this one act as a dialog.
  if (behind) EnableWindow(behind, FALSE);
  ShowWindow(set, SW_SHOW);
  SetForegroundWindow(set);
  InvalidateRect(set, nullptr, FALSE);
}

void hideSettings(HWND set, HWND behind) {
  if (set) ShowWindow(set, SW_HIDE);
  if (behind) {
    // Enabled before it is brought forward, as a disabled window takes no input.
    EnableWindow(behind, TRUE);
    SetForegroundWindow(behind);
  }
}

bool settingsMessage(const SettingsFrame& f, HWND h, UINT m, WPARAM, LPARAM, LRESULT* out) {
  *out = 0;
  switch (m) {
    case WM_PAINT: f.paint(h); return true;
    // Returning true keeps the message from default handling, which would destroy the window.
    case WM_CLOSE: f.onClose(); return true;
    // Claims the background is erased, which avoids flicker but leaves paint to cover the whole
    // area.
    case WM_ERASEBKGND: *out = 1; return true;
    default: return false;
  }
}

}  // namespace hx::vpnui
