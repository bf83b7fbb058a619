#pragma once
// The weather icons of the mini panel's weather row and that row's measurements.
#include <windows.h>

namespace hx::box {

// Kinds: 0 sun, 1 sun behind a cloud, 2 cloud, 3 rain, 4 snow, 5 thunder,
// 6 fog; any other kind and sizes below 8 draw nothing.
void wxDrawIcon(HDC dc, int kind, int x, int y, int size);
int wxIconSizePx();
int wxIconGapPx();
int wxTextPadRPx();

}  // namespace hx::box
