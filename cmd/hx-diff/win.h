#pragma once
// hx-diff's main window: two path boxes with load buttons, two text boxes, the
// compare button with its check box, the coloured two-column result list,
// count badges, a status line and a tray icon.
#include <string>
#include <vector>

#include "diffcore.h"

namespace hx::diff {

// Builds and runs the window on the calling thread; returns when its
// message loop ends.
void runWindow();

// What the list shows for a comparison's outcome: the rows (the first
// kShownRows and an "info" row past that), and the notice for the status line.
inline constexpr size_t kShownRows = 5000;
struct Shown {
  std::vector<DiffRow> rows;
  std::string notice;
};
Shown shownRows(bool ok, DiffResult res, const std::string& err);

// A row's text as the list draws it: NUL characters (a UTF-16 file read
// without its mark) become a visible stand-in, since text drawing stops at
// the first one.
std::string drawableRowText(std::string_view s);

}  // namespace hx::diff
