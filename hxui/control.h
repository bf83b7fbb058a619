#pragma once
// What every owner-drawn control of the toolkit does the same way: register
// its window class once per module instance, and paint its whole face into
// an off-screen canvas that is copied to the window in one step.
#include <windows.h>

#include <functional>

#include "hxui/canvas.h"
#include "hxui/painted.h"
#include "hxui/profile.h"
#include "hxui/registry.h"
#include "hxui/textaudit.h"

namespace hxui {

// Registers a class with the arrow cursor and no background brush, once per
// module instance (later calls for the same instance do nothing).
inline void ensureControlClass(ClassRegistry& reg, HINSTANCE inst, const wchar_t* name, WNDPROC proc, UINT style) {
  // The system's shared arrow, looked up once: every control made asks here,
  // and under Wine each lookup costs round trips to the display's state.
  static const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = arrow;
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

// The same pass through the system's BeginPaint, for the controls that take
// no part in the host re-layout and the paint-scope note of BeginPaintB (the
// push button and the list): the window owns the texts drawn from now on;
// size(), when given, is the logical canvas size (the client size otherwise).
inline void paintBufferedPlain(HWND hwnd, const std::function<void(HDC, int, int)>& draw,
                               const std::function<SIZE()>& size = nullptr) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (CurrentProfile().textAudit) SetTextOwner(hwnd);
  notePaintBegin(hwnd);
  if (dc) {
    SIZE s = size ? size() : ClientSize(hwnd);
    MemDC mem = NewMemDC(dc, s.cx, s.cy);
    draw(mem.DC, s.cx, s.cy);
    mem.BlitTo(dc, 0, 0);
    mem.Free();
  }
  notePaintEnd(hwnd);
  EndPaint(hwnd, &ps);
}

}  // namespace hxui
