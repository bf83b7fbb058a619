#pragma once
// Vertical place of a field under its one-line label.

namespace hxui {

// The top of a field whose label is drawn in the small font at y: the label's
// line height, its box padding and a gap under it, all following the UI scale.
int labelGapY(int y);

}  // namespace hxui
