#pragma once
// What every tool window is built from besides its own controls: the scale
// helper, the button factory, and the window itself with the suite's icons.
// The window procedure's shared messages are in frame_proc.h, the hand-over
// from workers in handover.h.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "hxui/button.h"
#include "hxui/dpi.h"
#include "hxui/theme.h"

namespace hxui {

// Design pixels to screen pixels, short for the layout code that says it on
// every line.
inline int S(int n) { return Scale(n); }

struct ToolButtonArgs {
  int x = 0, y = 0, w = 0;  // window pixels; the height is the toolkit's button height
  std::string_view text;
  int variant = BtnGhost;
  std::function<void()> onClick;
  COLORREF surface = CARD;  // what lies around the face: the card the button sits on
  bool fitLabel = false;    // at least as wide as its label needs, else exactly w
};
// A tool window's button. The object lives as long as the process.
Button* ToolButton(HWND parent, HINSTANCE inst, ToolButtonArgs a);

struct ToolWindowArgs {
  const wchar_t* cls = nullptr;
  WNDPROC proc = nullptr;
  std::string_view title;
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  int clientW = 0, clientH = 0;  // window pixels
  HICON icon = nullptr;          // when the executable has no icon of its own
};
struct ToolWindow {
  HWND hwnd = nullptr;  // 0 when the class or the window could not be made
  HICON big = nullptr, small = nullptr;
};
// The class registered with the executable's icons, and the window made at
// the system's default place with that client size, a dark title bar and its
// icons; not yet shown. Call InitDpiCompat before, since the sizes given
// are measured at the scale it sets.
ToolWindow CreateToolWindow(const ToolWindowArgs& a);

// A 32 x 32 icon from its pixels, top row first, 4 bytes each in the order
// blue, green, red, alpha: the drawn icon a tool shows when its executable
// carries none. 0 when the system refuses it.
HICON DrawnIcon(const std::vector<uint8_t>& bgra);

}  // namespace hxui
