#pragma once
// The main window and the settings window; runUI runs the message loop until
// the main window closes.
#include <windows.h>

#include "engine.h"
#include "internal/vpnui/mainwin.h"

namespace hx::tunnel {

using vpnui::kMsgRefresh;
HWND mainWindow();
// Asks the main window to refresh (any thread).
void notifyWindow();
// At start, when a settings field fails its check: the settings window opens
// once when the main window is first shown.
void setOpenSettingsAtStart();
void runUI(Engine& e);

}  // namespace hx::tunnel
