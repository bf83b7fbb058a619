#pragma once
// State the pet's three windows share inside this library.
#include "pet/win/pet.h"

namespace hx::pet::detail {

Host& host();
void log(const std::string& s);
// The bubble's class and window, made by createPetWindow; the class's
// registration gives 0 or the system's error code.
DWORD registerBubbleClass();
HWND createBubble(HINSTANCE inst);
// Hides the bubble window only (the full-screen guard), keeping its state.
void hideBubbleWindow();
// The pet window's physical rectangle on the screen.
RECT petRect();
int petCanvasPx();
// One paint pass into an off-screen buffer of the client size, copied to the
// window at the end; nothing is drawn for an empty client area.
void paintBuffered(HWND h, const std::function<void(HDC dc, RECT client)>& draw);

}  // namespace hx::pet::detail
