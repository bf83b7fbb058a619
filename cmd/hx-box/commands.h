#pragma once
// Numbers the hub's windows and menu models share: the main panel's private
// messages and the command ids of its buttons and menus.

namespace hx::box {

// Private messages of the main panel (sent by workers, the tray and the routes).
inline constexpr unsigned kMsgTray = 0x0400 + 1;     // WM_USER+1
inline constexpr unsigned kMsgPump = 0x8000 + 1;     // WM_APP+1 alert queue
inline constexpr unsigned kMsgReload = 0x8000 + 2;   // to the reminder window
inline constexpr unsigned kMsgPomSync = 0x8000 + 3;  // to the reminder window
inline constexpr unsigned kMsgPetSync = 0x8000 + 4;
inline constexpr unsigned kMsgPetRun = 0x8000 + 5;
inline constexpr unsigned kMsgQuit = 0x8000 + 6;       // destroy the panel
inline constexpr unsigned kMsgPanelSync = 0x8000 + 7;  // launch results / tool configuration changed
inline constexpr unsigned kMsgHideMain =
    0x8000 + 8;  // a tool is starting: hide the panel (wParam 1: not the mini panel)
inline constexpr unsigned kMsgWeather = 0x8000 + 9;
// Command ids of the panel's buttons and the tray menu.
inline constexpr unsigned kCmdOpen = 4001, kCmdPomStart = 4002, kCmdPomPause = 4003, kCmdQuit = 4004,
                          kCmdPetToggle = 4005, kCmdSettings = 4008, kCmdRemind = 4011, kCmdToolsAdmin = 4012,
                          kCmdWeather = 4013, kCmdToolBase = 6000;

}  // namespace hx::box
