#pragma once
// hx-disk's main window (class HexiuDiskMainWnd) and its message loop.
#include <windows.h>

#include <string>

namespace hx::disk {

// Creates the window (shown unless hidden) and runs the loop until it ends;
// returns at once when the window cannot be made. The port is the control
// channel's, shown in the capability dialog.
void runWindow(bool hidden, int port);
// Replaces the status line of the main window (window thread only).
void setStatus(const std::string& text);

}  // namespace hx::disk
