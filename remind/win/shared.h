#pragma once
// Small pieces the reminder windows share (not for other code).
#include <windows.h>

namespace hx::remind::ui {

// WM_GETMINMAXINFO: the window size whose client area is w x h for the style.
void minTrackFor(LPARAM lp, int w, int h, DWORD style);
// Hides a dialog and gives its owner (when set) its input and the front back.
void hideAndReturn(HWND dialog, HWND* owner);
// Audits the window's layout the first time it is shown, when the audit is on.
void auditFirstShow(HWND hwnd, bool* done);

}  // namespace hx::remind::ui
