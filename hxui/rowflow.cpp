// Wrapping rows: item widths into rows, and rows of buttons and chips.
#include "hxui/panel.h"

#include <algorithm>

#include "hxui/dpi.h"
#include "hxui/theme.h"

namespace hxui {

FlowLayoutResult FlowLayout(const std::vector<int>& widths, int availW, int rowH, int gap, int rowGap) {
  FlowLayoutResult out;
  if (widths.empty() || availW < 1 || rowH < 1) return out;
  gap = std::max(gap, 0);
  rowGap = std::max(rowGap, 0);
  int x = 0, y = 0, row = 0;
  for (int width : widths) {
    // An item wider than the row is cut to availW. The minimum of 1 keeps x above 0 after each
    // item, which the wrap test relies on.
    int w = std::clamp(width, 1, availW);
    // With availW 100 and gap 8, widths 60 and 40 wrap: 68 + 40 exceeds 100. The gap after an item
    // isn't counted, so one ending exactly at availW stays.
    if (x > 0 && x + w > availW) {
      x = 0;
      y += rowH + rowGap;
      row++;
    }
    out.items.push_back({x, y, w, rowH, row});
    x += w + gap;
  }
  // y is the last row's top, so no rowGap trails: two rows of 30 with rowGap 12 give 72.
  out.height = y + rowH;
  return out;
}

RowFlowResult RowFlow(HWND parent, HINSTANCE inst, int x, int y, int availW, const std::vector<FlowItem>& items) {
  RowFlowResult out;
  if (items.empty() || availW < 1) return out;
  std::vector<int> widths;
  for (const FlowItem& it : items) widths.push_back(it.Chip ? ChipWidth(it.Text) : ButtonWidth(it.Text, ""));
  int rowH = ButtonHeight();
  FlowLayoutResult lay = FlowLayout(widths, availW, rowH, Gap(8), Gap(12));
  for (size_t i = 0; i < items.size(); i++) {
    const FlowItem& it = items[i];
    const FlowPos& p = lay.items[i];
    Button* b;
    // A chip is centred vertically in the button row; a button the layout narrowed is made by
    // NewButtonFit.
    if (it.Chip) b = NewChip(parent, inst, x + p.X, y + p.Y + (rowH - ChipHeight()) / 2, it.Text, it.OnClick);
    else if (p.W < widths[i]) b = NewButtonFit(parent, inst, x + p.X, y + p.Y, p.W, rowH, it.Text, it.Kind, it.OnClick);
    else b = NewButton(parent, inst, x + p.X, y + p.Y, p.W, rowH, it.Text, it.Kind, it.OnClick);
    out.buttons.push_back(b);
  }
  out.height = lay.height;
  return out;
}

}  // namespace hxui
