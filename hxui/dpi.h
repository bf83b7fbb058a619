#pragma once
// Design pixels to screen pixels: the process's DPI factor times the user's UI
// scale (compact, standard, loose), which the hub writes to a small shared file
// that the other programs read once at start. Also the process's one-time DPI
// awareness, physical-screen helpers, minimum window sizes and the timer hook of
// toolkit animations.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hxui {

enum UIScaleMode { UIScaleCompact = 0, UIScaleStandard = 1, UIScaleLoose = 2 };

// Round half away from zero: integer part of v + 0.5 for v >= 0, the negated
// integer part of 0.5 - v below 0.
inline int RoundHalfAway(double v) { return v >= 0 ? int(v + 0.5) : -int(0.5 - v); }

// One-time DPI set-up: reads the UI-scale file, then asks for DPI-unaware with
// GDI scaling, falling back to system-DPI aware. Later calls do nothing.
void InitDpiCompat();

// The hub's setter: sets the running process's UI scale and rewrites the file.
void SetUIScale(int mode);
// Rewrites the file only: every program, the running hub included, takes the
// new scale at its next start, so each window keeps one scale meanwhile.
void SaveUIScale(int mode);

int Scale(int n);  // design pixels to screen pixels
std::int32_t scaleFontHeight(std::int32_t h);
double UIScale();    // the current UI-scale factor
double DpiFactor();  // the current DPI factor

int screenDpi();         // LOGPIXELSX of the screen, 96 when unknown or outside 96..480
double PhysicalScale();  // system DPI / 96 seen per-monitor aware, at least 1
void WithPerMonitorAware(const std::function<void()>& fn);

// Grows the window so its client area is at least Scale(minW) x Scale(minH).
bool ClampClientMin(HWND hwnd, int minW, int minH);
// WM_GETMINMAXINFO: minimum tracking size from a design client size.
void SetMinTrack(LPARAM lParam, int clientW, int clientH);

// WM_TIMER hook of toolkit animations; true when the message was consumed.
bool HandleTimer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Per-window DPI (programs whose profile follows the window's DPI).
int windowDpi(HWND hwnd);  // 0 when unknown
int SetDpiForWindow(HWND hwnd);
int Dpi();
bool HandleDpiChanged(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The shared UI-scale file.
std::wstring UIScaleFilePath();  // empty when LOCALAPPDATA is unset or empty
// Factor of a file's content: 0.87 for 100, 1.13 for 130, 1.0 for any other
// integer; no value (factor left unchanged) for a content that is no integer.
std::optional<double> ParseUIScaleText(std::string_view content);
// Reads the file and sets the factor (1.0 without reading under forced enlargement).
void loadUIScale();

}  // namespace hxui
