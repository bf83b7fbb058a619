#pragma once
// hx-diff's main window: two path boxes with load buttons, two text boxes, the
// compare button with its check box, the coloured two-column result list,
// count badges, a status line and a tray icon.
#include <functional>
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

// Where two texts first differ: a byte offset on a character boundary (the
// shorter text's length when one begins the other).
size_t firstDifference(std::string_view a, std::string_view b);

// What a column of `width` pixels shows of a text whose change starts at
// byte `change`: the whole text while the change lies in the column's first
// two thirds, else "…" and the text from a character about a third of the
// column before the change, so the change is in view. `widthOf` measures.
std::string textFromChange(std::string_view text, size_t change, int width,
                           const std::function<int(std::string_view)>& widthOf);

}  // namespace hx::diff
