#pragma once
// The window's text rules as plain functions, so they are tested without a
// window: the number boxes, where they stand with their captions, and the
// result rows of a finished batch.
#include <string>
#include <string_view>
#include <vector>

#include "compress.h"

namespace hx::img {

// The box's trimmed text as a decimal integer (optional sign); def when it
// is empty, not a number or out of range.
int editToInt(std::string_view text, int def);

// The option row from x on: each number box with its caption in front of
// it, captionGap between a caption and its box and gap before the next
// caption, so each box reads with its own name.
struct CaptionedBox {
  int captionX = 0, boxX = 0;
  bool operator==(const CaptionedBox&) const = default;
};
std::vector<CaptionedBox> captionedBoxes(int x, const std::vector<int>& captionWidths, int boxW, int captionGap,
                                         int gap);

enum class RowColour { Muted, Green, Red };

struct ResultRow {
  std::string title, sub, badge;
  RowColour colour = RowColour::Muted;
};

// One row per written image ("%dx%d %s → %dx%d %s", the saving negated as
// "%+.1f%%", green, red when the file grew), then one per skipped file
// (its reason, "跳过" in grey).
std::vector<ResultRow> resultRows(const CompressResult& r);

}  // namespace hx::img
