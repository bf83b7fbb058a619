#pragma once
// Forced enlargement: a factor above 1 and at most 4, asked for by HXUI_SCALE
// or a "-scale" argument, under which the process is per-monitor DPI aware,
// Scale works at factor 1, and each audited host window and its children are
// shown enlarged while painters keep working in logical units. Also fitting
// windows into the screen's work area, lowering the factor when it is small.
#include <windows.h>

#include <string>
#include <vector>

namespace hxui {

double ForcedScale();           // 0 when off
void SetForcedScale(double f);  // outside (1, 4] switches it off
int forcedPx(int n);            // n x f rounded half away from zero; n when f <= 1
void markForcedScaled(HWND hwnd);
// A destroyed window: its handle may come back for another one.
void forgetForcedWindow(HWND hwnd);
bool isForcedHost(HWND hwnd);
double forcedScaleOf(HWND hwnd);  // the factor that applies to a window, or 0

// Reading the factor: HXUI_SCALE's value when it is not empty after trimming,
// else the last "-scale"/"--scale" argument (args[0] is the program itself).
// 0 unless the value is a number above 1 and at most 4.
double parseForcedScale(const std::wstring& envValue, const std::vector<std::wstring>& args);
// The arguments without every "-scale"/"--scale" and the argument after it,
// and without every "-scale=..."/"--scale=...".
std::vector<std::wstring> stripScaleArgs(const std::vector<std::wstring>& args);
// Reads the factor from the environment and args, turns per-monitor aware and
// sets it when accepted; returns the stripped arguments.
std::vector<std::wstring> forcedStartup(const std::vector<std::wstring>& args);

// One descendant of a host: position in its parent's client area, outer size.
struct forcedChild {
  HWND h = nullptr;
  int X = 0, Y = 0, W = 0, H = 0;
  int depth = 0;
};
std::vector<forcedChild> collectChildrenForced(HWND parent, int depth);

struct HostSizes {
  int logicalW = 0, logicalH = 0, physW = 0, physH = 0;
};
// Enlarges a host and all its descendants by the factor (once per host).
HostSizes scaleHostForced(HWND hwnd);
// Re-enlarges descendants of a host that the program laid out again since.
void enforceForcedChildren(HWND hwnd);

SIZE WorkArea();  // (0, 0) when unknown
struct ClampResult {
  bool clamped = false;
  int croppedW = 0, croppedH = 0;
};
ClampResult ClampToWorkArea(HWND hwnd);
SIZE FitWindowToWorkArea(HWND hwnd);  // the (logical) client size afterwards
// The factor a window takes: the largest tier (1.5, 1.3, 1.15) up to the one
// asked for that leaves a client at least 480 high and at which its whole
// design (logical) client fits the room the work area leaves it (less its
// frame), else the request up to 1.15 where that fits, else 1; a request that
// is itself no larger is kept. `scrolls`: even that factor does not hold
// the whole content, which then scrolls.
struct TierChoice {
  double factor = 1;
  bool scrolls = false;
};
TierChoice chooseForcedTier(double requested, SIZE room, SIZE design);
// The notice stored when a window's factor was lowered.
std::string tierNotice(double requested, double got);
// The factor a window is shown at (1 when none, or when fitting chose 1).
double FactorFor(HWND hwnd);
void WriteScaleTierNotice(const std::string& text);
std::string ScaleTierNotice();
std::string forcedScaleInfo(HWND hwnd, int designW, int designH);

}  // namespace hxui
