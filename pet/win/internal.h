#pragma once
// State the pet's three windows share inside this library.
#include "pet/win/pet.h"

namespace hx::pet::detail {

Host& host();
void log(const std::string& s);
// The bubble's class and window, made by createPetWindow.
bool registerBubbleClass(HINSTANCE inst);
HWND createBubble(HINSTANCE inst);
// Hides the bubble window only (the full-screen guard), keeping its state.
void hideBubbleWindow();
// The pet window's physical rectangle on the screen.
RECT petRect();
int petCanvasPx();

}  // namespace hx::pet::detail
