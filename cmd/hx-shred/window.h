#pragma once
// hx-shred's main window and tray icon.
namespace hx::shred {

// Builds the window and runs the message loop until it is destroyed.
void runWindow(int port, bool noHTTP);

}  // namespace hx::shred
