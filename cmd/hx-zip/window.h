#pragma once
// hx-zip's window and tray icon, and the log rows every thread may queue.
#include <string>

namespace hx::arch {

// Queues a row with only a title for the result list; any thread.
void uiLog(const std::string& line);
// Creates the window and runs the message loop until it is destroyed.
void runWindow();

}  // namespace hx::arch
