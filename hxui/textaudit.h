#pragma once
// Hooks of the text audit that the painters call.
#include <windows.h>

#include <string_view>

#include "hxui/canvas.h"

namespace hxui {

// The window that following text draws are attributed to.
void SetTextOwner(HWND hwnd);
HWND TextOwner();

// Called by Text right after every draw.
void auditTextDraw(HDC dc, std::wstring_view text, const rectT& r, UINT format, HFONT font);

// Called by BeginPaintB with the paint rectangle in logical units.
void notePaintScope(HWND hwnd, const rectT& paint);

}  // namespace hxui
