#pragma once
// The keys a Windows user expects in every window, handled once for all the
// toolkit's controls: Tab and Shift+Tab move the focus through a window's
// controls in reading order, Enter presses the window's main button, Esc
// closes an owned window or a dialog, and edit boxes select all with Ctrl+A
// and undo with Ctrl+Z. Controls call HandleWindowKey from their procedures;
// a window whose own procedure gets keys (nothing focused inside) calls it too.
// A window that becomes active with nothing inside it focused puts the focus
// on its first field (FollowActivation, run for every top-level window).
#include <windows.h>

#include <vector>

namespace hxui {

// The button Enter presses in that top-level window (the first visible,
// enabled primary button in reading order when none was named; none at all
// when the window named a null button).
void SetMainButton(HWND root, HWND button);
void AutoMainButton(HWND root);  // back to the first primary button
HWND MainButton(HWND root);

// The button Esc presses in that window while it is shown and enabled (a
// form's 取消); when there is none, Esc closes the window if ClosesOnEsc.
void SetCancelButton(HWND root, HWND button);
// Esc closes the window although it has no owner (a popup or a settings
// window that stands alone).
void SetClosesOnEsc(HWND root, bool on);

// The control that takes the focus when the window becomes active while
// nothing inside it has the focus, as on opening and on being shown again:
// the one named, else the first control in reading order when it is an edit
// box one can type into. Null when there is none, or when the window named a
// null control (the window itself keeps the focus).
void SetInitialFocus(HWND root, HWND control);
HWND InitialFocus(HWND root);
// Gives a control the focus the way Tab does: an edit box with its text selected.
void FocusControl(HWND control);
// Run after a top-level window answered WM_ACTIVATE or WM_SHOWWINDOW: going
// inactive while shown, it remembers the focused control (hidden, it forgets
// it); becoming active with the focus on the window itself or nowhere inside
// it, the focus goes back to that control, else to InitialFocus.
void FollowActivation(HWND root, UINT msg, WPARAM wp);

// The focusable controls of a top-level window in reading order: rows from
// top to bottom (a control whose top lies above the middle of each control
// of a row joins it), each row from left to right. Hidden and disabled
// controls are left out.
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
