#pragma once
// hx-disk's main window (class HexiuDiskMainWnd) and its message loop.
#include <windows.h>

namespace hx::disk {

// Creates the window (shown unless hidden) and runs the loop until it ends;
// returns at once when the window cannot be made. The port is the control
// channel's, shown in the capability dialog.
void runWindow(bool hidden, int port);

// The clean tab's controls: made once with the window's other controls, and
// placed on every layout inside area, the band from the tab row's top to the
// client's bottom in design pixels (the window's width and height on its
// right and bottom edges).
void createCleanView(HWND parent);
void layoutCleanView(HWND parent, const RECT& area);

}  // namespace hx::disk
