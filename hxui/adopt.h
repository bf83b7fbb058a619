#pragma once
// One scale for every window of the program, whether or not the layout audit
// runs: each top-level window of the program's own classes, the moment it is
// first shown, is fitted into the work area of the monitor it opens on,
// enlarged by the forced factor when one was asked for (HXUI_SCALE, "-scale")
// and kept inside that work area. Its painting then follows the same factor
// (the window is a forced host), so size and content never disagree.
#include <windows.h>

#include "hxui/scale_forced.h"

namespace hxui {

struct HostFit {
  SIZE logical{0, 0};  // the logical client size after fitting
  bool enlarged = false;
  ClampResult clamp;
};

// Fits, enlarges (under a forced factor) and clamps a host; the enlargement
// happens once per window, a later call fits and clamps again. Every shown
// top-level window passes here by itself; the host audit calls it too.
HostFit FitHost(HWND hwnd);

// Watches the calling thread's top-level windows and hands each one to
// FitHost when it is first shown, and to FollowActivation (keys.h) whenever
// it is activated or shown. Once per thread; Start runs it for the program's
// main thread.
void WatchTopLevelWindows();

// Whether a window is still waiting for its first show to be fitted.
bool fitPending(HWND hwnd);

// The work area of the monitor the window is on (the nearest one), or of the
// primary monitor for a null window; empty when it cannot be read.
RECT WorkAreaOf(HWND hwnd);

}  // namespace hxui
