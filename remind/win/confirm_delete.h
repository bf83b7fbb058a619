#pragma once
// The waiting delete confirmation: a small dark pop-up that asks whether an
// item should really go, and returns the answer to a caller that waits for
// it. While it waits it runs a message loop of its own, so every other window
// of the program keeps working; its owner is not disabled. One pop-up per
// program, made by the first call, then only shown and hidden. UI thread only.
// Programs that delete with a plain question link it unchanged.
#include <windows.h>

#include <string>

namespace hx::remind::ui {

// True only for "删除" or Enter. False at once while another call waits or
// when the pop-up cannot be made. A quit message taken during the wait ends
// it with false and is posted again, so the program's own loop still ends.
bool confirmDelete(HWND owner, const std::string& message);

// The pop-up (0 until the first call), for the layout audit and tests.
HWND confirmWindow();

// The vertical layout for a message, in design pixels.
struct ConfirmLayout {
  int w = 420, titleY = 20, titleH = 0, msgY = 0, msgH = 0, hintY = 0, hintH = 0, btnY = 0, h = 0;
};
// lineH: one line's height of a font; wrapped: the message's height wrapped
// at a width (0 when nothing could be measured).
ConfirmLayout confirmLayoutFor(int titleLineH, int bodyLineH, int smallLineH, int wrappedMsgH);

}  // namespace hx::remind::ui
