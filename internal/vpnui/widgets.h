#pragma once
// Painted pieces both clients' main windows draw the same way: their fonts,
// the large state badge, the log list filled from the ring, and the periodic
// refresh.
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hxui/list.h"

namespace hx::vpnui {

HFONT bodyFont();
HFONT valueFont();
HFONT bigBadgeFont();
inline constexpr UINT kLine = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
// A one-line text rectangle's height in the font.
int lineH(HDC dc, HFONT f);

// The label on a rounded pill in a tint of its colour; returns the width.
int drawBigBadge(HDC dc, int x, int y, std::string_view label, COLORREF colour);

// Fills the list from the log ring, newest first, when the ring changed
// since *key was taken; an empty ring clears a list that had rows.
void refreshLogList(hxui::List* list, std::string* key);

// The refresh every second and on WM_APP + 1: the window's refreshers, then a
// repaint without erasing when `changed` says what the window draws is not
// what its last paint drew (always without it). Nothing while the window
// does not exist.
void uiTick(HWND w, std::initializer_list<std::function<void()>> refreshers,
            const std::function<bool()>& changed = nullptr);

}  // namespace hx::vpnui
