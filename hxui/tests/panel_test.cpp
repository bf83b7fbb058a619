/*
 * Checks the helpers that arrange and paint panel content. FlowLayout is tested as plain
 * arithmetic, RowFlow and MoveControl through real windows whose rectangles are read back, and the
 * painters by reading pixels from an in-memory canvas. Expected sizes are built from the same
 * scale, font and gap functions the controls use, so they follow the current UI scale and profile;
 * a test that switches the profile has to put the default back.
 */
#include "hxui/panel.h"

#include <gtest/gtest.h>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/profile.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

TEST(FlowLayout, WrapsItemsIntoRows) {
  using P = std::vector<FlowPos>;
  struct Row {
    std::vector<int> widths;
    int availW, gap, rowGap;
    P want;
    int height;
  };
  // Positions are x, y, width, height and row index. In the first case the third item would span
  // 216 to 316, past 250, so it wraps to y = 36 + 12 = 48 and the total is 48 + 36 = 84. Widths
  // are held between 1 and the available width, negative gaps count as 0, an exact fit of 125 +
  // 125 stays on one row, and no available width gives no items.
  const Row rows[] = {
      {{100, 100, 100}, 250, 8, 12, {{0, 0, 100, 36, 0}, {108, 0, 100, 36, 0}, {0, 48, 100, 36, 1}}, 84},
      {{0, 400}, 250, 8, 12, {{0, 0, 1, 36, 0}, {0, 48, 250, 36, 1}}, 84},
      {{400, 10}, 250, 8, 12, {{0, 0, 250, 36, 0}, {0, 48, 10, 36, 1}}, 84},
      {{100, 100}, 250, -5, -5, {{0, 0, 100, 36, 0}, {100, 0, 100, 36, 0}}, 36},
      {{125, 125}, 250, 0, 0, {{0, 0, 125, 36, 0}, {125, 0, 125, 36, 0}}, 36},
      {{}, 250, 8, 12, {}, 0},
      {{10}, 0, 8, 12, {}, 0},
  };
  for (const Row& r : rows) {
    FlowLayoutResult got = FlowLayout(r.widths, r.availW, 36, r.gap, r.rowGap);
    EXPECT_EQ(got.items, r.want) << r.widths.size() << " in " << r.availW;
    EXPECT_EQ(got.height, r.height) << r.widths.size() << " in " << r.availW;
  }
}

TEST(RowFlow, ButtonsAndChipsInWrappingRows) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  int clicks = 0;
  std::vector<FlowItem> items = {
      {"确定", false, BtnPrimary, [&] { clicks++; }},
      {"标签", true, BtnDanger, nullptr},
      {"一个比整行还要宽得多得多得多的按钮标题文字", false, BtnDanger, nullptr},
  };
  RowFlowResult r = RowFlow(parent, GetModuleHandleW(nullptr), 10, 20, 200, items);
  ASSERT_EQ(r.buttons.size(), 3u);
  auto rectOf = [&](Button* b) {
    RECT rc;
    GetWindowRect(b->Hwnd, &rc);
    // GetWindowRect answers in screen coordinates; mapping the rectangle as two points makes it
    // relative to the parent, like the 10, 20 origin.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  };
  RECT a = rectOf(r.buttons[0]), chip = rectOf(r.buttons[1]), wide = rectOf(r.buttons[2]);
  EXPECT_EQ(a.left, 10);
  EXPECT_EQ(a.top, 20);
  EXPECT_EQ(chip.left, 10 + ButtonWidth("确定", "") + Gap(8));
  // A chip is centred in the height of a button row. It also ignores the variant asked for:
  // BtnDanger comes back as BtnGhost.
  EXPECT_EQ(chip.top, 20 + (ButtonHeight() - ChipHeight()) / 2);
  EXPECT_EQ(r.buttons[1]->variant, BtnGhost);
  EXPECT_TRUE(r.buttons[1]->compact);
  // Wider than the row: a row of its own at the full width, label cut with an ellipsis.
  EXPECT_EQ(wide.left, 10);
  EXPECT_EQ(wide.top, 20 + ButtonHeight() + Gap(12));
  EXPECT_EQ(wide.right - wide.left, 200);
  EXPECT_TRUE(r.buttons[2]->ellipsis);
  EXPECT_FALSE(r.buttons[0]->ellipsis);
  EXPECT_EQ(r.buttons[2]->variant, BtnDanger);
  EXPECT_EQ(r.height, 2 * ButtonHeight() + Gap(12));

  SendMessageW(r.buttons[0]->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(r.buttons[0]->Hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(clicks, 1);
  // A row width of 0 creates no buttons at all, so callers cannot index the result without
  // checking it.
  EXPECT_TRUE(RowFlow(parent, GetModuleHandleW(nullptr), 0, 0, 0, items).buttons.empty());
  DestroyWindow(parent);
}

struct Canvas {
  HDC screen = GetDC(nullptr);
  MemDC m;
  int w, h;
  Canvas(int w_, int h_) : w(w_), h(h_) {
    m = NewMemDC(screen, w, h);
    FillSolid(m.DC, BG, Rect(0, 0, w, h));
  }
  ~Canvas() {
    m.Free();
    ReleaseDC(nullptr, screen);
  }
  // Counts pixels that differ from the BG fill made by the constructor; anything drawn in BG
  // itself goes unnoticed.
  int changed() const {
    int n = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += GetPixel(m.DC, x, y) != BG;
    return n;
  }
};

TEST(Painters, BadgesHintsAndFieldErrors) {
  Canvas c(300, 60);
  int w = DrawBadge(c.m.DC, 0, 0, "运行中", GREEN);
  EXPECT_EQ(w, TextSize(c.m.DC, "运行中", FontSmall()).cx + Scale(20));
  EXPECT_EQ(GetPixel(c.m.DC, 2, BadgeHeight(FontSmall()) / 2), Mix(CARD, GREEN, 0.22));  // pill body
  EXPECT_NE(GetPixel(c.m.DC, 0, 0), Mix(CARD, GREEN, 0.22));                             // round corner
  UseProfile("hxbeam");
  EXPECT_EQ(BadgeHeight(FontSmall()), Scale(22));
  // The profile is global, so leaving hxbeam active would change the sizes measured by later
  // tests.
  SetProfile(Profile{});

  Canvas e(300, 30);
  DrawFieldError(e.m.DC, 0, 0, 300, "");
  DrawFieldError(e.m.DC, 0, 0, 0, "必填");
  // Checked before the next draw because marks add up on the canvas; the second call draws nothing
  // as its width is 0.
  EXPECT_EQ(e.changed(), 0);
  DrawFieldError(e.m.DC, 0, 0, 300, "必填");
  EXPECT_GT(e.changed(), 0);
  EXPECT_EQ(FieldErrorHeight(), Scale(16));
}

TEST(Painters, EmptyStateCentresOrStartsBelowTheTop) {
  // The icon box is BG2; its top middle (clear of the glyph) shows where the block starts.
  int box = Scale(48);
  int lineH = TextLineHeight(FontUI()) + Scale(2);
  int subH = TextLineHeight(FontSmall()) + Scale(2);
  struct Row {
    int h;
    bool sub;
    int top;
  };
  int tallBlock = box + Scale(24) + lineH + subH;
  // Without the subtitle the second block is box + Scale(24) + lineH high, which leaves Scale(24)
  // to split above and below. Centring the third would give a negative offset, so it starts at
  // Scale(8).
  const Row rows[] = {
      {400, true, (400 - tallBlock) / 2},
      {box + Scale(24) + lineH + Scale(24), true, Scale(24) / 2},  // too low for the subtitle
      {40, false, Scale(8)},                                       // lower than the block
  };
  for (const Row& r : rows) {
    Canvas c(300, 400);
    EmptyState s{"", "", r.sub ? "副标题" : ""};
    s.DrawCentered(c.m.DC, 0, 0, 300, r.h);
    int ix = (300 - box) / 2;
    // One probe just inside the icon box and one just above it pin its top edge to within a few
    // pixels.
    EXPECT_EQ(GetPixel(c.m.DC, ix + box / 2, r.top + 4), BG2) << r.h;
    EXPECT_EQ(GetPixel(c.m.DC, ix + box / 2, r.top - 2), BG) << r.h;
  }
}

TEST(Painters, MoveControlScalesDesignPixels) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  HWND child =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  MoveControl(child, 10, 20, 100, 36);
  // A null window must be accepted and ignored.
  MoveControl(nullptr, 1, 1, 1, 1);
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, Scale(10));
  EXPECT_EQ(r.top, Scale(20));
  EXPECT_EQ(r.right - r.left, Scale(100));
  DestroyWindow(parent);
}

}  // namespace
}  // namespace hxui
