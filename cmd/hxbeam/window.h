#pragma once
// hxbeam's main window: the QR code of the phone address, the receive
// folder, today's totals, the phone's state, the recent transfers, three
// buttons and a status line, painted in one pass; and its tray icon.
#include <windows.h>

#include <string>

#include "beamhttp.h"

namespace hx::beam {

inline constexpr UINT msgTray = WM_USER + 1;
inline constexpr UINT msgDuduQuit = WM_APP + 6;
inline constexpr UINT msgDuduShow = WM_APP + 7;

// Marks the window for a repaint; callable from any thread (the engine's
// change notification).
void duduChanged();

// Registers the class, creates the window hidden with its buttons and timer.
HWND createDuduWindow(HINSTANCE inst, Dudu* d, HICON big, HICON small);
void showDuduWindow();
bool addDuduTray(HICON icon);

// Opens the receive root in the file manager.
Error openSaveFolder(Dudu* d);

}  // namespace hx::beam
