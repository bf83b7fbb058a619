#pragma once
// hx-dup's main window and tray icon.
#include <string>

namespace hx::dup {

// Any thread: a line for the window's six-line log (kept until the window
// exists), and the newest status text.
void uiLog(const std::string& line);
void uiProgress(const std::string& text);

// Builds the window and runs the message loop on the calling (main) thread.
void runWindow();

}  // namespace hx::dup
