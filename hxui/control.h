#pragma once
// What every owner-drawn control of the toolkit does the same way: register
// its window class once per module instance, and paint its whole face into
// an off-screen canvas that is copied to the window in one step.
#include <windows.h>

#include <functional>

#include "hxui/canvas.h"
#include "hxui/registry.h"

namespace hxui {

// Registers a class with the arrow cursor and no background brush, once per
// module instance (later calls for the same instance do nothing).
inline void ensureControlClass(ClassRegistry& reg, HINSTANCE inst, const wchar_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  reg.Ensure(wc);
}

// One paint pass of the window: draw(dc, w, h) fills a canvas of the logical
// client size, which is then copied to the window.
inline void paintBuffered(HWND hwnd, const std::function<void(HDC, int, int)>& draw) {
  PaintPass p = BeginPaintB(hwnd);
  if (p.dc) {
    rectT cr = clientRect(hwnd);
    MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
    draw(mem.DC, cr.W(), cr.H());
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(hwnd, p);
}

}  // namespace hxui
