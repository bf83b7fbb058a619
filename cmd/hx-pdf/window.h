#pragma once
// hx-pdf's main window: four cards, the status line and the tray icon.

namespace hx::pdf {

// Makes the window and runs the message loop on the calling thread; returns
// when the window is destroyed (1 when it could not be made).
int runWindow();

}  // namespace hx::pdf
