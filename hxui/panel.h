#pragma once
// Small painters that give every window the same look: cards, panel titles,
// pill badges, one-line labels and hints, the error line under a form field,
// the centred empty state, and the wrapping row of buttons. Positions are
// screen pixels the caller has scaled; sizes inside come from the tokens.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hxui/button.h"

namespace hxui {

void DrawCard(HDC dc, int x, int y, int w, int h, int radius);  // radius in design pixels
void DrawPanelTitle(HDC dc, int x, int y, std::string_view title);
int DrawBadge(HDC dc, int x, int y, std::string_view label, COLORREF color);  // returns the width
int drawBadgeFont(HDC dc, int x, int y, std::string_view label, COLORREF color, HFONT font);
int BadgeHeight(HFONT font);
void DrawLabel(HDC dc, int x, int y, std::string_view text, COLORREF color);
void DrawHint(HDC dc, int x, int y, std::string_view text, COLORREF color);
void DrawHintW(HDC dc, int x, int y, int w, std::string_view text, COLORREF color);
void DrawFieldError(HDC dc, int x, int y, int w, std::string_view message);
int FieldErrorHeight();

// Moves and sizes a child window given in design pixels; nothing for 0.
void MoveControl(HWND hwnd, int x, int y, int w, int h);

// The centred empty state of lists and panels.
struct EmptyState {
  std::string Icon;   // empty = "+"
  std::string Title;  // empty = "暂无内容"
  std::string Sub;    // optional second line
  void DrawCentered(HDC dc, int x, int y, int w, int h) const;
};

struct FlowPos {
  int X = 0, Y = 0, W = 0, H = 0, Row = 0;
  bool operator==(const FlowPos&) const = default;
};

struct FlowLayoutResult {
  std::vector<FlowPos> items;
  int height = 0;
};
// Wraps items of the given widths into rows of rowH.
FlowLayoutResult FlowLayout(const std::vector<int>& widths, int availW, int rowH, int gap, int rowGap);

struct FlowItem {
  std::string Text;
  bool Chip = false;
  int Kind = BtnPrimary;  // look of a button; chips are always ghost
  std::function<void()> OnClick;
};

struct RowFlowResult {
  std::vector<Button*> buttons;
  int height = 0;
};
// One button or chip per item, as children of parent, wrapped from (x, y).
RowFlowResult RowFlow(HWND parent, HINSTANCE inst, int x, int y, int availW, const std::vector<FlowItem>& items);

}  // namespace hxui
