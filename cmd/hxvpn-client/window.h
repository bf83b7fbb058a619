#pragma once
// The main window; it runs the message loop until it closes.
#include <windows.h>

namespace hx::vpn {

inline constexpr UINT kMsgRefresh = WM_APP + 1;
// The main window once it exists, else null. Safe from any thread.
HWND mainWindow();
// Asks the main window to repaint its state and log (any thread).
void notifyWindow();
void runWindow();

}  // namespace hx::vpn
