#pragma once
// The hub's icons: its own ".ico" files in "icons" beside the executable (or
// beside it), the tools' icons in the tools root, loaded once per size and
// kept for the life of the process.
#include <windows.h>

#include <string>

namespace hx::box {

std::string appIconPath(const std::string& name);
HICON loadIconCached(const std::string& path, int size);
std::string iconPathWithFallback(const std::string& name);
// Draws a tool's icon into a device context; false when nothing was drawn.
bool drawToolIcon(HDC dc, const std::string& iconFile, const std::string& toolsRoot, int x, int y, int size);
HICON appTrayIcon(HINSTANCE instance);
void setWindowIcon(HWND hwnd, const std::string& name);

}  // namespace hx::box
