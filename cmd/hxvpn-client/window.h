#pragma once
// The main window; it runs the message loop until it closes.
#include <windows.h>

#include "internal/vpnui/mainwin.h"

namespace hx::vpn {
class Client;

using vpnui::kMsgRefresh;
// The main window once it exists, else null. Safe from any thread.
HWND mainWindow();
// Asks the main window to repaint its state and log (any thread).
void notifyWindow();
// The client is the program's, kept for the life of the process.
void runWindow(Client& c);

}  // namespace hx::vpn
