#pragma once
// Painting of hx-disk's main window surface behind its controls: the header,
// the overview card (four statistics and a volume bar, or the live scan
// panel), the treemap of the "map" view, the status line and the path box's
// error line. Painting reads the window's state and never changes it.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hxui/validate.h"
#include "layout.h"
#include "scan.h"

namespace hx::disk {

// The window's own colours.
inline constexpr COLORREF colCyan = 0x00EED322, colCyanSoft = 0x00F9E867, colCyanDeep = 0x0090740E,
                          colTileBg = 0x0022160B;

// What the painter reads of the window.
struct paintView {
  bool uiReady = false;
  std::string viewMode;
  std::shared_ptr<ScanTask> task;
  std::string statusLine, pathEditText, scanPathText;
  int contentTopD = 0;
  const hxui::Form* form = nullptr;
  // The status line keeps inside these client x when they are set: labels
  // wider than the table's widths push the bottom buttons toward it.
  int statusMin = 0, statusMax = 0;
  // The volume that holds a path as far as it is known yet; painting never
  // asks the file system itself (a share may take seconds to answer).
  std::function<std::optional<VolumeInfo>(const std::string&)> volume;
};

// The overview card's metrics in the current fonts and scale.
overviewGeom overviewLayout();
// The card's height as painted for the view's task: shorter after a scan.
int overviewCardHeight(const paintView& v);

void paintMain(HWND hwnd, const paintView& v);

}  // namespace hx::disk
