#pragma once
// Forced enlargement: a factor between 1 and 4 asked for from outside, under
// which host windows and their children are shown larger while painters keep
// working in logical units.
#include <windows.h>

namespace hxui {

double ForcedScale();                  // 0 when off
void SetForcedScale(double f);         // outside (1, 4] switches it off
int forcedPx(int n);                   // n x f rounded half away from zero; n when f <= 1
void markForcedScaled(HWND hwnd);
bool isForcedHost(HWND hwnd);
double forcedScaleOf(HWND hwnd);       // the factor that applies to a window, or 0
void enforceForcedChildren(HWND hwnd); // keeps a host's children enlarged

}  // namespace hxui
