#pragma once
// The messages most tool windows answer the same way: painting through a
// memory DC (so no erase), the minimum client size, the layout on resize,
// close to the tray or for good, the tray icon's messages, the wake-up of the
// window's hand-over queue, and the end of the message loop. A window
// procedure asks FrameMessage first and handles only what is its own.
#include <windows.h>

#include "frame/win/tray.h"
#include "hxui/handover.h"

namespace hxui {

struct FrameRules {
  void (*paint)(HWND) = nullptr;  // WM_PAINT
  // WM_GETMINMAXINFO: the smallest client size (SetMinTrack), when both are set.
  int minW = 0, minH = 0;
  // WM_SIZE, when any of the three is set: the client grows back to
  // clampW x clampH (ClampClientMin), then `layout` and a repaint without
  // erasing while the client has a width.
  int clampW = 0, clampH = 0;
  void (*layout)(int w, int h) = nullptr;
  bool hideOnClose = false;       // WM_CLOSE: hidden (a tray program) or destroyed
  void (*onDestroy)() = nullptr;  // WM_DESTROY: first, e.g. the tray icon goes
  bool quitOnDestroy = true;      // WM_DESTROY: the message loop ends
  // The window's hand-over: its wake-up message runs the queued closures and
  // then `drained` (the window's refresh after a batch); WM_DESTROY detaches
  // it, so workers that finish later queue without posting to a dead window.
  UiHandover* handover = nullptr;
  void (*drained)() = nullptr;
  // A tray tool's icon: WM_DESTROY removes it (before onDestroy); the icon's
  // messages (trayMsg), its menu's open and quit (every WM_COMMAND is taken)
  // and the shell's restart are answered as hx::trayToolMessage does.
  hx::TrayIcon* tray = nullptr;
  UINT trayMsg = 0, trayOpen = 0, trayQuit = 0;
  // WM_KEYDOWN: Esc on the window itself closes it as its close box does.
  bool escCloses = false;
};

// True with *out when the message is one the rules answer. WM_TIMER counts
// only when it is one of the toolkit's animation timers.
bool FrameMessage(const FrameRules& r, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* out);

// The rules of a tray tool's main window of one design size: never smaller
// than it and grown back to it, hidden to the tray on close, woken through
// its hand-over (then `drained`), its tray icon and menu answered.
FrameRules TrayToolRules(void (*paint)(HWND), SIZE design, UiHandover& ui, void (*drained)(), hx::TrayIcon& tray,
                         UINT trayMsg, UINT openId, UINT quitId);

}  // namespace hxui
