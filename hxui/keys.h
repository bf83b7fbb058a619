#pragma once
// The keys a Windows user expects in every window, handled once for all the
// toolkit's controls: Tab and Shift+Tab move the focus through a window's
// controls in reading order, Enter presses the window's main button, Esc
// closes an owned window or a dialog, and edit boxes select all with Ctrl+A
// and undo with Ctrl+Z. Controls call HandleWindowKey from their procedures;
// a window whose own procedure gets keys (nothing focused inside) calls it too.
#include <windows.h>

#include <vector>

namespace hxui {

// The button Enter presses in that top-level window (the first visible,
// enabled primary button in reading order when none was named; none at all
// when the window named a null button).
void SetMainButton(HWND root, HWND button);
HWND MainButton(HWND root);

// The focusable controls of a top-level window in reading order: rows from
// top to bottom (tops within half a row's height count as one row), each
// row from left to right. Hidden and disabled controls are left out.
std::vector<HWND> TabOrder(HWND root);
// Moves the focus from a control (or the window) to the next or previous one.
void FocusNext(HWND from, bool back);

// For WM_KEYDOWN and WM_CHAR reaching `from` (a control, an edit box's inner
// control, or the window itself): true when the key was one of the above and
// has been acted on, so the caller returns without the default handling.
bool HandleWindowKey(HWND from, UINT msg, WPARAM wp);

// Whether Esc closes the window: it has an owner, or it is a dialog.
bool ClosesOnEsc(HWND root);

}  // namespace hxui
