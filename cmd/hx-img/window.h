#pragma once
// hx-img's one window and the status feed every part of the program writes.
#include <string>

namespace hx::img {

// The status line's last log line; stored even before the window exists and
// shown when it does. Any thread.
void uiLog(const std::string& line);

// Builds the window, runs the message loop and returns after the tray's
// "退出" destroyed it.
void runWindow();

}  // namespace hx::img
