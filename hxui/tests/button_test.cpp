/*
 * Drives real button windows with synchronous mouse messages and checks their fields, click
 * counts, sizes and window text. The buttons sit in one hidden parent created on first use, and a
 * sent message has been handled by the button before the next expectation reads it. Colours are
 * checked by calling buttonColors directly, and the layout of the face by drawing into a memory DC
 * and scanning it for ink. The profile is process-wide state that decides some looks, so the tests
 * that select one put back a default Profile at their end.
 */
#include "hxui/button.h"

#include <gtest/gtest.h>

#include <vector>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/profile.h"
#include "hxui/tests/test_support.h"
#include "hxui/text_measure.h"

namespace hxui {
namespace {

// The function-local static is created on the first call and shared from then on; nothing here
// destroys it or the buttons placed in it. Without WS_VISIBLE it stays off the screen.
HWND hiddenParent() {
  static HWND p = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  return p;
}

// One input plus the value `pressed` must have right after it. The zero coordinates of a
// WM_CAPTURECHANGED step make its lParam null, meaning that no other window gains the capture.
struct Step {
  UINT msg;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED, WM_MOUSELEAVE, or 0 = start busy
  int x, y;
  bool pressedAfter;
};

void send(Button* b, const Step& s) {
  if (s.msg == 0) {
    b->SetLoading(true, "");
    return;
  }
  // Moves carry no MK_LBUTTON even while the button is held, so the button has to remember the
  // press itself instead of reading it from the move.
  WPARAM wp = s.msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
  // MAKELPARAM keeps 16 bits per coordinate: -5 travels as 0xFFFB and is outside on the left only
  // if the receiver sign-extends it. Read as unsigned it would be 65531.
  SendMessageW(b->Hwnd, s.msg, wp, MAKELPARAM(s.x, s.y));
}

TEST(Button, ClickNeedsAPressAndAReleaseOnTheButton) {
  // The button is 120 x 36; (10, 10) is inside, (200, 10) and (-5, 10) outside.
  struct Case {
    const char* name;
    bool disabled, loading;
    std::vector<Step> steps;
    int clicks;
  };
  // Columns 0 to 119 belong to the button, so a release at x = 120 is the first one outside. With
  // no move before it, `pressed` is still true at that point and the release has to be hit-tested
  // on its own.
  const Case cases[] = {
      {"press and release inside", false, false, {{WM_LBUTTONDOWN, 10, 10, true}, {WM_LBUTTONUP, 10, 10, false}}, 1},
      {"out and back while held",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true},
        {WM_MOUSEMOVE, 200, 10, false},
        {WM_MOUSEMOVE, 10, 10, true},
        {WM_LBUTTONUP, 10, 10, false}},
       1},
      {"release outside",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true}, {WM_MOUSEMOVE, -5, 10, false}, {WM_LBUTTONUP, -5, 10, false}},
       0},
      {"release outside without a move",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true}, {WM_LBUTTONUP, 120, 10, false}},
       0},
      {"release without a press", false, false, {{WM_LBUTTONUP, 10, 10, false}}, 0},
      {"capture lost mid-press",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true}, {WM_CAPTURECHANGED, 0, 0, false}, {WM_LBUTTONUP, 10, 10, false}},
       0},
      {"busy ignores presses", false, true, {{WM_LBUTTONDOWN, 10, 10, false}, {WM_LBUTTONUP, 10, 10, false}}, 0},
      {"going busy cancels a press",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true}, {0, 0, 0, false}, {WM_LBUTTONUP, 10, 10, false}},
       0},
      {"disabled ignores presses", true, false, {{WM_LBUTTONDOWN, 10, 10, false}, {WM_LBUTTONUP, 10, 10, false}}, 0},
      {"two quick clicks are two clicks",
       false,
       false,
       {{WM_LBUTTONDOWN, 10, 10, true},
        {WM_LBUTTONUP, 10, 10, false},
        {WM_LBUTTONDOWN, 10, 10, true},
        {WM_LBUTTONUP, 10, 10, false}},
       2},
  };
  for (const Case& c : cases) {
    int clicks = 0;
    // NewButtonFit takes 120 x 36 literally, which keeps the coordinates in the table valid at any
    // UI scale; NewButton would put its own scaled height in place of the 36.
    Button* b =
        NewButtonFit(hiddenParent(), GetModuleHandleW(nullptr), 0, 0, 120, 36, "确定", BtnPrimary, [&] { clicks++; });
    ASSERT_NE(b->Hwnd, nullptr) << c.name;
    if (c.disabled) b->SetEnabled(false);
    if (c.loading) b->SetLoading(true, "");
    for (size_t i = 0; i < c.steps.size(); i++) {
      send(b, c.steps[i]);
      // Checked after each step because `pressed` follows the pointer while the button is held:
      // true at x = 10, false at x = 200, true again on the way back.
      EXPECT_EQ(b->pressed, c.steps[i].pressedAfter) << c.name << ", step " << i;
    }
    EXPECT_EQ(clicks, c.clicks) << c.name;
    // However the press ended, `down` must be cleared and the capture given up. A button that kept
    // the capture would go on receiving mouse input meant for other windows.
    EXPECT_FALSE(b->down) << c.name;
    EXPECT_NE(GetCapture(), b->Hwnd) << c.name;
  }
}

// Windows ends leave tracking once it delivers WM_MOUSELEAVE, so `tracking` has to drop together
// with `hover`; otherwise the next entry would not request a new leave message and hover would
// stick.
TEST(Button, HoverFollowsMoveAndLeave) {
  Button* b = NewButton(hiddenParent(), GetModuleHandleW(nullptr), 0, 0, 0, 0, "悬停", BtnGhost, nullptr);
  SendMessageW(b->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(b->hover);
  EXPECT_TRUE(b->tracking);
  SendMessageW(b->Hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(b->hover);
  EXPECT_FALSE(b->tracking);
  // Without a callback a completed click is simply nothing.
  SendMessageW(b->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(b->Hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(b->pressed);
}

TEST(Button, BusyStateAndItsEnd) {
  Button* b = NewButton(hiddenParent(), GetModuleHandleW(nullptr), 0, 0, 0, 0, "保存", BtnPrimary, nullptr);
  // Set by hand so that the check after Busy proves that going busy clears it.
  b->hover = true;
  // Busy returns the function that ends the state. The caption stays 保存 meanwhile, as the busy
  // label is kept in a field of its own, and calling `done` empties that field again.
  auto done = b->Busy("保存中…");
  EXPECT_TRUE(b->Loading());
  EXPECT_EQ(b->loadingLabel, "保存中…");
  EXPECT_FALSE(b->hover);
  EXPECT_EQ(b->Text(), "保存");
  done();
  EXPECT_FALSE(b->Loading());
  EXPECT_EQ(b->loadingLabel, "");
}

TEST(Button, CallbackMayReplaceItselfAndCreateButtons) {
  int first = 0, second = 0;
  Button* b = NewButton(hiddenParent(), GetModuleHandleW(nullptr), 0, 0, 0, 0, "甲", BtnPrimary, nullptr);
  // Assigning to onClick from inside the callback replaces the function object that is being run,
  // so the click code must not depend on the stored one surviving the call. The first click counts
  // `first` and installs the replacement, the second click runs that, giving 1 and 1.
  b->onClick = [&] {
    first++;
    b->onClick = [&] { second++; };
    NewChip(hiddenParent(), GetModuleHandleW(nullptr), 0, 50, "乙", nullptr);
  };
  for (int i = 0; i < 2; i++) {
    SendMessageW(b->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(b->Hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(Button, SizesAndWindowText) {
  hxui::testing::ScaleState guard;
  SetUIScale(UIScaleLoose);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  auto size = [](Button* b) {
    RECT r;
    GetWindowRect(b->Hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  // A width of 10 is below the minimum and is raised to Scale(64), while the height of 99 gives
  // way to the fixed Scale(36).
  Button* narrow = NewButton(hiddenParent(), inst, 0, 0, 10, 99, "好", BtnPrimary, nullptr);
  EXPECT_EQ(size(narrow).cx, Scale(64));
  EXPECT_EQ(size(narrow).cy, Scale(36));
  // A width above the minimum is kept in pixels as given, without scaling.
  Button* wide = NewButton(hiddenParent(), inst, 0, 0, 300, 5, "好", BtnPrimary, nullptr);
  EXPECT_EQ(size(wide).cx, 300);
  EXPECT_FALSE(wide->ellipsis);
  // Zero width and height ask for the measured size: the label's ButtonWidth and the standard
  // height. Non-zero values are taken literally, as the 50 x 20 button after this one shows.
  Button* fit = NewButtonFit(hiddenParent(), inst, 0, 0, 0, 0, "一个相当长的按钮标题", BtnGhost, nullptr);
  EXPECT_EQ(size(fit).cx, ButtonWidth("一个相当长的按钮标题", ""));
  EXPECT_EQ(size(fit).cy, Scale(36));
  EXPECT_TRUE(fit->ellipsis);
  Button* given = NewButtonFit(hiddenParent(), inst, 0, 0, 50, 20, "一个相当长的按钮标题", BtnGhost, nullptr);
  EXPECT_EQ(size(given).cx, 50);
  EXPECT_EQ(size(given).cy, 20);
  Button* chip = NewChip(hiddenParent(), inst, 0, 0, "标签", nullptr);
  EXPECT_EQ(size(chip).cx, ChipWidth("标签"));
  EXPECT_EQ(size(chip).cy, Scale(30));
  EXPECT_TRUE(chip->compact);
  EXPECT_EQ(chip->variant, BtnGhost);
  EXPECT_EQ(chip->Surface, BG);

  wchar_t buf[64];
  GetWindowTextW(narrow->Hwnd, buf, 64);
  EXPECT_STREQ(buf, L"好");
  narrow->SetText("取消");
  GetWindowTextW(narrow->Hwnd, buf, 64);
  EXPECT_STREQ(buf, L"取消");
  // New text does not resize the window; a caller that wants another width has to set it.
  EXPECT_EQ(size(narrow).cx, Scale(64));
  EXPECT_EQ(ButtonOf(narrow->Hwnd), narrow);
  // The parent is a STATIC window, so the lookup must recognise that it is no button and yield
  // null.
  EXPECT_EQ(ButtonOf(hiddenParent()), nullptr);

  wchar_t cls[64];
  GetClassNameW(narrow->Hwnd, cls, 64);
  EXPECT_STREQ(cls, L"HXUI_BUTTON");
  // WS_TABSTOP is in the mask but not in the expected value, so this also demands that Tab does
  // not stop at a button.
  EXPECT_EQ(GetWindowLongPtrW(narrow->Hwnd, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_TABSTOP), WS_CHILD | WS_VISIBLE);
}

// Pins the colours of six looks in four states each. A COLORREF literal reads 0x00BBGGRR:
// 0x00AD4256 is red 0x56, green 0x42 and blue 0xAD.
TEST(Button, LooksOnTheDefaultSurface) {
  using S = ButtonState;
  struct Row {
    int v;
    S st;
    // `line` is compared just for rows with an outline; the 0 in the others is a filler.
    COLORREF fill, txt, line;
    bool outline;
  };
  const Row rows[] = {
      {BtnPrimary, S::Normal, Mix(ACCENT, BG, 0.18), TEXT, 0, false},
      {BtnPrimary, S::Hover, Mix(ACCENT, BG, 0.28), TEXT, 0, false},
      {BtnPrimary, S::Pressed, 0x00AD4256, TEXT, 0, false},
      {BtnPrimary, S::Disabled, 0x00482227, MUTED, 0, false},
      {BtnGhost, S::Normal, BG, TEXT, BORDER, true},
      {BtnGhost, S::Hover, Mix(ACCENT, BG, 0.2), TEXT, ACCENT, true},
      {BtnGhost, S::Pressed, CARD, TEXT, ACCENT, true},
      {BtnGhost, S::Disabled, BG, MUTED, BORDER, true},
      {BtnDanger, S::Normal, RED, BG, 0, false},
      {BtnDanger, S::Hover, 0x008483F6, BG, 0, false},
      {BtnDanger, S::Pressed, 0x00514FA6, TEXT, 0, false},
      {BtnDanger, S::Disabled, 0x00292642, MUTED, 0, false},
      {BtnDangerGhost, S::Normal, BG, RED, 0x00594D87, true},
      {BtnDangerGhost, S::Hover, 0x006665DC, BG, RED, true},
      {BtnDangerGhost, S::Pressed, 0x005F5EC9, BG, RED, true},
      {BtnDangerGhost, S::Disabled, BG, MUTED, 0x00594D87, true},
      {BtnOutline, S::Normal, BG, TEXT, 0x006B5854, true},
      {BtnOutline, S::Hover, Mix(ACCENT, BG, 0.2), TEXT, ACCENT, true},
      {BtnOutline, S::Pressed, CARD, TEXT, ACCENT, true},
      {BtnOutline, S::Disabled, BG, MUTED, BORDER, true},
      {BtnText, S::Normal, BG, MUTED, 0, false},
      {BtnText, S::Hover, BG, TEXT, 0, false},
      {BtnText, S::Pressed, BG, TEXT, 0, false},
      {BtnText, S::Disabled, BG, MUTED, 0, false},
      {9, S::Hover, Mix(ACCENT, BG, 0.2), TEXT, ACCENT, true},  // unknown values draw as ghost
      {-1, S::Normal, BG, TEXT, BORDER, true},
  };
  UseProfile("hxbox");
  for (const Row& r : rows) {
    ButtonColors c = buttonColors(r.v, r.st, BG);
    EXPECT_EQ(c.fill, r.fill) << r.v << "/" << int(r.st);
    EXPECT_EQ(c.txt, r.txt) << r.v << "/" << int(r.st);
    EXPECT_EQ(c.outline, r.outline) << r.v << "/" << int(r.st);
    if (r.outline) EXPECT_EQ(c.line, r.line) << r.v << "/" << int(r.st);
  }
  // Outside the hub the two extra looks draw as ghost.
  UseProfile("hx-pdf");
  for (int v : {BtnOutline, BtnText}) {
    ButtonColors c = buttonColors(v, S::Normal, BG);
    EXPECT_EQ(c.line, BORDER);
    EXPECT_EQ(c.txt, TEXT);
    EXPECT_TRUE(c.outline);
  }
  // On a card the outlined looks take the card as their face.
  EXPECT_EQ(buttonColors(BtnGhost, S::Normal, CARD).fill, CARD);
  // The hover tint is mixed with the surface passed in, not with a fixed BG, so it changes along
  // with the surface.
  EXPECT_EQ(buttonColors(BtnGhost, S::Hover, CARD).fill, Mix(ACCENT, CARD, 0.2));
  SetProfile(Profile{});
}

// Every look tints or fills its face on hover and press: the label must stay
// readable in each state on every surface a button sits on.
TEST(Button, EveryLookKeepsItsLabelReadable) {
  using S = ButtonState;
  UseProfile("hxbox");
  // Six looks, three states and three surfaces make 54 combinations. The disabled state is not
  // held to this limit.
  for (int v : {BtnPrimary, BtnGhost, BtnDanger, BtnDangerGhost, BtnOutline, BtnText})
    for (S st : {S::Normal, S::Hover, S::Pressed})
      for (COLORREF surface : {BG, BG2, CARD}) {
        ButtonColors c = buttonColors(v, st, surface);
        EXPECT_GE(Contrast(c.fill, c.txt), kReadableContrast) << v << "/" << int(st) << " on " << std::hex << surface;
      }
  SetProfile(Profile{});
}

}  // namespace
}  // namespace hxui

namespace hxui {
namespace {

// Horizontal extent of everything drawn in a colour other than the surface.
struct Ink {
  // Inclusive columns. A `left` of -1 marks an empty drawing, which width() must catch: the plain
  // formula would give -1 + 1 + 1 = 1.
  int left = -1, right = -1;
  int width() const { return left < 0 ? 0 : right - left + 1; }
};

// Scans the columns from left to right. One differing pixel is enough to count a column, so the
// inner loop stops there; `left` is set once, while `right` moves on with each inked column, which
// leaves gaps between dots and label inside the width.
Ink inkOf(const Button& b, int w, int h) {
  HDC screen = GetDC(nullptr);
  MemDC m = NewMemDC(screen, w, h);
  // Nothing fills the buffer with the surface colour here, so drawButton is relied on to cover the
  // whole w x h area; a pixel left in another colour would count as ink.
  drawButton(m.DC, w, h, b);
  Ink ink;
  for (int x = 0; x < w; x++)
    for (int y = 0; y < h; y++)
      if (GetPixel(m.DC, x, y) != b.Surface) {
        if (ink.left < 0) ink.left = x;
        ink.right = x;
        break;
      }
  m.Free();
  ReleaseDC(nullptr, screen);
  return ink;
}

TEST(Button, FaceCentresLabelDotsAndIcon) {
  // Text-only look: the face is the surface, so the ink is the content alone.
  UseProfile("hxbox");
  HFONT font = FontUI();
  // Three dots with two gaps between them and the space before the label: at a scale of 1 that is
  // 15 + 16 + 12 = 43.
  int dotW = 3 * Scale(5) + 2 * Scale(8) + Scale(12);
  struct Row {
    const char* label;
    bool loading;
    const char* busy;
    const char* icon;
    int want;
  };
  // An empty busy label falls back to 处理中…, and a given one is shown as it is. In both cases it
  // replaces the normal label, whose width is therefore missing from the sum.
  const Row rows[] = {
      {"今日不再提醒", false, "", "", TextWidth(font, "今日不再提醒")},
      {"今日不再提醒", true, "", "★", dotW + TextWidth(font, "处理中…")},  // no icon while busy
      {"今日不再提醒", true, "正在保存很长的设置…", "", dotW + TextWidth(font, "正在保存很长的设置…")},
  };
  for (const Row& r : rows) {
    // No window is needed: drawButton works from the fields, so they are filled in directly.
    Button b;
    b.variant = BtnText;
    b.text = r.label;
    b.loading = r.loading;
    b.loadingLabel = r.busy;
    b.Icon = r.icon;
    const int w = 400, h = 36;
    Ink ink = inkOf(b, w, h);
    // Ink and measured width differ by a few pixels, because glyphs do not fill their advance
    // width exactly.
    EXPECT_NEAR(ink.width(), r.want, 4) << r.label << " busy=" << r.loading;
    int mid = (ink.left + ink.right) / 2;
    EXPECT_NEAR(mid, w / 2, 4) << r.label;  // the group is centred
  }
  // An icon adds its width and Scale(12) before the label.
  Button b;
  b.variant = BtnText;
  b.text = "收藏";
  b.Icon = "★";
  EXPECT_NEAR(inkOf(b, 300, 36).width(), TextWidth(font, "★") + Scale(12) + TextWidth(font, "收藏"), 4);
  SetProfile(Profile{});
}

}  // namespace
}  // namespace hxui
