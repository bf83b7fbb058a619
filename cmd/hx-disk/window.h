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
// Under the layout audit, audits the window as it shows now. Called before a
// list's rows change: the audit gathers what every paint drew until it runs,
// and rows of two paints in one gathering would cross each other's places.
void auditBeforeRowsChange(HWND hwnd);

}  // namespace hx::disk
