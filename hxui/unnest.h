#pragma once
// Under Wine on an X server with no window manager (Xvfb, a bare VNC
// session), a decorated top-level window is an X window of its client area
// alone, and one that lies wholly inside another shown X window of the same
// program never reaches the screen: the screen keeps black there although the
// window painted (its own X surface holds the picture, and it appears the
// moment the outer window is unmapped). A dialog centred on its owner, or
// opened at the default place where every window opens there, is such a
// window. So each shown owned window of the program that lies inside another
// (and a window of its own as it is shown)
// is moved by the least that takes one edge of it out of the other, inside
// the work area. Elsewhere nothing moves.
#include <windows.h>

namespace hxui {

// The smallest move of a window (its outer rectangle `win`) that takes its
// X rectangle `inner` one pixel past an edge of `outer` while the window
// stays inside the work area `wa`: right, down, left, up, the smallest move
// winning and that order breaking ties. False when `inner` is not wholly
// inside `outer`, or when no move fits.
bool UnnestMove(const RECT& win, const RECT& inner, const RECT& outer, const RECT& wa, POINT* to);

// The rectangle of the X window behind a top-level window: its client area
// when the window manager is left to draw the frame (a caption, not a tool
// window), else the whole window; in screen coordinates.
RECT XRectOf(HWND hwnd);

// Whether a window is of the system's dialog class (#32770): a message box,
// a file or folder picker.
bool IsSystemDialog(HWND hwnd);

// Moves every shown owned window of the calling thread out of any other
// shown window of the program that holds it (see above), and `shown`, the
// window just shown, moved or sized, though it has no owner (a dialog of a
// program whose windows stand alone), unless it keeps its place. The
// system's dialogs the thread shows count as its own windows. Only under
// Wine.
void UnnestShownWindows(HWND shown = nullptr);

// A window that opens where the user left it (a popup dragged aside) is
// never moved for the above.
void SetKeepsItsPlace(HWND hwnd);

}  // namespace hxui
