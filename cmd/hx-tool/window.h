#pragma once
#include <windows.h>

#include <functional>
// The toolbox's main window and its AI help window.

namespace hx::tool {

// Builds the main window, starts the control channel through serve on a
// thread of its own (when httpOn) and runs the message loop until the
// program ends; removes the tray icon after it.
void runUI(int port, bool httpOn, const std::function<void()>& serve);

// The main window, 0 before runUI made it.
HWND mainWindow();

// Opens the AI help window for the port, or refreshes and raises it.
void showHelp(int port);

}  // namespace hx::tool
