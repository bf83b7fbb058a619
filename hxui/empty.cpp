// The centred empty state of lists and panels.
#include "hxui/panel.h"

#include <algorithm>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {

// Stacks an icon tile, a title and an optional subtitle, centred as one block. The subtitle goes
// when the area can't hold the block plus Scale(24); the height is then recomputed so the rest
// centres alone. At scale 1 with lineH 20 and subH 18 the block is 110, so h = 133 drops it.
void EmptyState::DrawCentered(HDC dc, int x, int y, int w, int h) const {
  int box = Scale(48);
  int lineH = TextLineHeight(FontUI()) + Scale(2);
  int subH = TextLineHeight(FontSmall()) + Scale(2);
  bool sub = !Sub.empty();
  int blockH = box + Scale(24) + lineH + (sub ? subH : 0);
  if (h < blockH + Scale(24)) {
    sub = false;
    blockH = box + Scale(24) + lineH;
  }
  // In a short area the block stays Scale(8) below y and may run past the bottom.
  int top = std::max(y + (h - blockH) / 2, y + Scale(8));
  int ix = x + (w - box) / 2;
  FillRounded(dc, BG2, ix, top, box, box, Scale(10));
  StrokeRounded(dc, BORDER, Scale(1), ix, top, box, box, Scale(10));
  Text(dc, Icon.empty() ? "+" : Icon, rectT{ix, top, ix + box, top + box}, DTSingle | DTVCenter | DTNoPrefix | DTCenter,
       ACCENT, FontTitle());
  int ty = top + box + Scale(24);
  Text(dc, Title.empty() ? "暂无内容" : Title, rectT{x, ty, x + w, ty + lineH},
       DTSingle | DTNoPrefix | DTEllipsis | DTCenter, TEXT, FontUI());
  if (sub)
    Text(dc, Sub, rectT{x, ty + lineH, x + w, ty + lineH + subH}, DTSingle | DTNoPrefix | DTEllipsis | DTCenter, MUTED,
         FontSmall());
}

}  // namespace hxui
