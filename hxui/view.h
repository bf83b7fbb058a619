#pragma once
// A fitted host's view of its content. When the work area leaves a window less
// room than its layout needs, the window keeps laying out and painting its
// content at the size it needs (its design size, or the minimum it declared
// through ClampClientMin) and shows it through a scrolling view: scroll bars,
// the mouse wheel, and focus moving to a control out of sight scroll it.
// Mouse positions reach the window in content units (divided by the forced
// factor, plus the scroll offset), so its own hit tests match its painting.
#include <windows.h>

namespace hxui {

struct HostView {
  double f = 1;                    // the window's forced factor, 1 when none
  int sx = 0, sy = 0;              // scroll offset in logical units
  int contentW = 0, contentH = 0;  // logical size the window lays out at
  bool scrolls = false;            // the content is larger than the window
};

// Whether the window is a fitted host; its view in *out.
bool hostViewOf(HWND host, HostView* out);
// Made by FitHost: the host's view of a content of the design (logical) size
// it had before fitting; subclasses the window once.
void setupHostView(HWND host, SIZE design);
// The least logical size the window's layout takes (its declared minimum).
void noteMinimum(HWND host, int logicalW, int logicalH);
// Scrolls to the offset (clamped to the content); repositions the children.
void scrollHostTo(HWND host, int sx, int sy);
// Scrolls the host of a child so that the child is in sight.
void scrollIntoView(HWND child);

}  // namespace hxui
