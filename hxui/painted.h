#pragma once
// Painted texts: while the layout audit is on, every window keeps the texts
// (with their colours) that its latest paint pass drew, so a test probe can
// read what a window tells the user the way a person reads it off the
// screen. A window asked with the registered message kPaintedTextsMessage
// writes the texts of itself and of its child controls to PaintedTextsPath,
// one JSON line each, before the sent message returns.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace hxui {

inline constexpr const wchar_t* kPaintedTextsMessage = L"HXUI_PAINTED_TEXTS";

struct PaintedText {
  HWND Owner = nullptr;  // the window whose paint pass drew it
  std::string Text;
  COLORREF Color = 0;
};

bool paintedTextsOn();
// A paint pass of the window begins (its earlier texts are dropped) or ends.
void notePaintBegin(HWND hwnd);
void notePaintEnd(HWND hwnd);
// Called by Text for every draw; kept only inside a paint pass.
void notePaintedText(std::wstring_view text, COLORREF color);

// The texts of the window's latest paint and of those of its descendants.
std::vector<PaintedText> PaintedTexts(HWND root);
std::wstring PaintedTextsPath();
// Answers the message: writes the window's texts to PaintedTextsPath.
void WritePaintedTexts(HWND root);
UINT PaintedTextsMessage();

}  // namespace hxui
