/*
 * Checks the drawing layer against real GDI results by drawing into memory DCs and reading pixels
 * back, and compares text measurements with each other instead of with fixed pixel counts. The
 * size of a buffer depends on the forced scale and on the window its source DC belongs to, so both
 * are set up before the buffer is made. The profile decides whether a buffer's clip is registered;
 * tests that change it restore a default one.
 */
#include "hxui/canvas.h"

#include <gtest/gtest.h>

#include "hxui/dpi.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/tests/test_support.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

// A screen-compatible memory DC with a bitmap to draw on and read back.
struct Surface {
  HDC screen = GetDC(nullptr);
  MemDC m;
  Surface(int w, int h) { m = NewMemDC(screen, w, h); }
  // The buffer goes first, then the screen DC it was made from.
  ~Surface() {
    m.Free();
    ReleaseDC(nullptr, screen);
  }
  COLORREF at(int x, int y) const { return GetPixel(m.DC, x, y); }
};

TEST(Canvas, MemDCSizes) {
  hxui::testing::ScaleState guard;
  HDC screen = GetDC(nullptr);
  struct Row {
    int w, h, W, H;
  };
  // If either side is zero or negative, both become 1: {0, 50} gives 1 x 1 and not 1 x 50. There
  // is thus a valid bitmap to draw on even for a collapsed window.
  const Row rows[] = {{0, 50, 1, 1}, {-3, -3, 1, 1}, {50, 0, 1, 1}, {101, 33, 101, 33}};
  for (const Row& r : rows) {
    MemDC m = NewMemDC(screen, r.w, r.h);
    EXPECT_NE(m.DC, nullptr);
    EXPECT_EQ(m.W, r.W);
    EXPECT_EQ(m.H, r.H);
    // PW and PH are the bitmap's physical pixels, W and H the logical size callers draw in; they
    // are equal as long as nothing is enlarged.
    EXPECT_EQ(m.PW, r.W);
    EXPECT_EQ(m.PH, r.H);
  }
  // A buffer takes the factor of its window, in every program's form: the
  // screen DC belongs to the desktop window, which is never enlarged, so its
  // buffer keeps its size even in the hub; an enlarged host's buffer is
  // 1.5 times larger (151.5 and 49.5 round up).
  SetForcedScale(1.5);
  {
    MemDC plain = NewMemDC(screen, 101, 33);
    EXPECT_EQ(plain.PW, 101);
  }
  UseProfile("hxbox");
  {
    MemDC desk = NewMemDC(screen, 101, 33);
    EXPECT_EQ(desk.PW, 101);
    EXPECT_EQ(desk.PH, 33);
  }
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  // The mark has to be on the window before the buffer is made, since the factor is looked up at
  // that moment.
  markForcedScaled(host);
  HDC hostDC = GetDC(host);
  MemDC big = NewMemDC(hostDC, 101, 33);
  EXPECT_EQ(big.W, 101);
  EXPECT_EQ(big.H, 33);
  EXPECT_EQ(big.PW, 152);
  EXPECT_EQ(big.PH, 50);
  // Asks GDI for the real bitmap size, as PW and PH could be right while the bitmap is not.
  BITMAP bm{};
  GetObjectW(big.bmp, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 152);
  EXPECT_EQ(bm.bmHeight, 50);
  // Drawing at the logical far corner lands at the physical far corner.
  FillSolid(big.DC, RED, Rect(100, 32, 1, 1));
  // MM_TEXT switches the enlarging off so that GetPixel addresses physical pixels. Logical (100,
  // 32) begins at physical (150, 48), hence (151, 49) is red and (148, 46) is not.
  SetMapMode(big.DC, MM_TEXT);
  EXPECT_EQ(GetPixel(big.DC, 151, 49), RED);
  EXPECT_NE(GetPixel(big.DC, 148, 46), RED);
  big.Free();
  ReleaseDC(host, hostDC);
  DestroyWindow(host);
  SetProfile(Profile{});
  ReleaseDC(nullptr, screen);
}

// A move must empty its source, or a.Free() at the end would release handles that b had owned.
// Free likewise has to null the DC, which turns a second call into a no-op.
TEST(Canvas, FreeTwiceAndMoveAreSafe) {
  HDC screen = GetDC(nullptr);
  MemDC a = NewMemDC(screen, 10, 10);
  HDC dc = a.DC;
  MemDC b = std::move(a);
  EXPECT_EQ(a.DC, nullptr);
  EXPECT_EQ(b.DC, dc);
  b.Free();
  EXPECT_EQ(b.DC, nullptr);
  b.Free();
  a.Free();
  ReleaseDC(nullptr, screen);
}

TEST(Canvas, CanvasClipRegistryFollowsTheProfile) {
  HDC screen = GetDC(nullptr);
  UseProfile("hx-tool");
  // Kept beyond the block as a lookup key only. The entry must disappear with its MemDC, because
  // GDI may give the same handle value to a later DC, which would then inherit a stale clip.
  HDC dc;
  {
    MemDC m = NewMemDC(screen, 40, 20);
    dc = m.DC;
    rectT r;
    ASSERT_TRUE(clipOf(dc, &r));
    EXPECT_EQ(r, (rectT{0, 0, 40, 20}));
  }
  EXPECT_FALSE(clipOf(dc, nullptr));
  UseProfile("hx-pdf");
  {
    MemDC m = NewMemDC(screen, 40, 20);
    EXPECT_FALSE(clipOf(m.DC, nullptr));
  }
  SetProfile(Profile{});
  ReleaseDC(nullptr, screen);
}

// Each shape gets its own region of the 40 x 20 surface, so the background checks are not
// disturbed by earlier drawing.
TEST(Canvas, Primitives) {
  Surface s(40, 20);
  FillSolid(s.m.DC, BG, Rect(0, 0, 40, 20));

  FillCircle(s.m.DC, RED, 10, 10, 0);  // nothing
  EXPECT_EQ(s.at(10, 10), BG);
  FillCircle(s.m.DC, GREEN, 10, 10, 5);
  EXPECT_EQ(s.at(10, 10), GREEN);
  EXPECT_EQ(s.at(16, 10), BG);

  Line(s.m.DC, AMBER, 0, 20, 2, 30, 2);  // width 0 still draws one pixel wide
  EXPECT_EQ(s.at(25, 2), AMBER);
  EXPECT_EQ(s.at(30, 2), BG);  // the end point is not drawn
  EXPECT_EQ(s.at(25, 3), BG);

  // A zero width is refused with false and paints nothing.
  EXPECT_FALSE(GradientV(s.m.DC, 0, 15, 0, 5, RED, GREEN));
  EXPECT_EQ(s.at(0, 15), BG);
  EXPECT_TRUE(GradientV(s.m.DC, 0, 18, 10, 1, ACCENT, RED));  // one row, top colour
  EXPECT_EQ(s.at(5, 18), ACCENT);
  EXPECT_EQ(s.at(5, 19), BG);

  FillRounded(s.m.DC, CARD, 30, 10, 10, 10, 0);  // radius 0 still rounds by one pixel
  EXPECT_EQ(s.at(35, 15), CARD);
}

TEST(Canvas, TextOfAnyContentReturnsNormally) {
  Surface s(200, 40);
  EXPECT_GT(Text(s.m.DC, "禾岫 Ag", Rect(0, 0, 200, 40), DTSingle | DTVCenter | DTNoPrefix, TEXT, FontUI()), 0);
  // The explicit length is what carries the NUL into the view; built from the literal alone, it
  // would end before it. Measuring stops at the NUL, so the five characters of the next line are
  // as wide as "ab".
  Text(s.m.DC, std::string_view("a\0b", 3), Rect(0, 0, 200, 40), DTSingle, TEXT, FontUI());
  EXPECT_EQ(TextSize(s.m.DC, std::string_view("ab\0cd", 5), FontUI()).cx, TextSize(s.m.DC, "ab", FontUI()).cx);
  int one = TextHeight("字", 400, FontUI(), DTWordBreak);
  // Fourteen full-width characters at 60 pixels must wrap to three lines or more.
  int wrapped = TextHeight("很多很多很多很多很多很多的字", 60, FontUI(), DTWordBreak);
  EXPECT_GT(one, 0);
  EXPECT_GE(wrapped, 3 * one);
}

TEST(Canvas, ClientRectOfAPlainWindow) {
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 151, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  ASSERT_NE(w, nullptr);
  // A popup without border or caption is all client area, so the creation size comes back
  // unchanged.
  EXPECT_EQ(clientRect(w), (rectT{0, 0, 300, 151}));
  SIZE sz = ClientSize(w);
  EXPECT_EQ(sz.cx, 300);
  EXPECT_EQ(sz.cy, 151);
  DestroyWindow(w);
}

TEST(TextMeasure, SharedMeasuring) {
  EXPECT_EQ(textMeasure(FontUI(), "").cx, 0);
  EXPECT_EQ(textMeasure(nullptr, "x").cy, 0);
  SIZE s = textMeasure(FontUI(), "禾岫");
  EXPECT_GT(s.cx, 0);
  EXPECT_GT(s.cy, 0);
  EXPECT_GT(TextLineHeight(FontUI()), 0);
  EXPECT_GT(TextLineHeight(FontTitle()), TextLineHeight(FontSmall()));

  int w = TextWidth(FontUI(), "禾岫");
  struct Row {
    const char* text;
    int width;
    bool fits;
  };
  // A width of 0 fits nothing, not even empty text. Otherwise one missing pixel is tolerated: w -
  // 1 still fits, w - 2 does not.
  const Row rows[] = {{"禾岫", 0, false}, {"", 0, false},        {"", 1, true},
                      {"禾岫", w, true},  {"禾岫", w - 1, true}, {"禾岫", w - 2, false}};
  for (const Row& r : rows) EXPECT_EQ(TextFits(FontUI(), r.text, r.width), r.fits) << r.text << " " << r.width;

  // Digits are measured as nines, half-width and full-width alike, and other characters as
  // themselves, so a running clock keeps one width while its digits change.
  EXPECT_EQ(TextWidthReserve(FontUI(), "12:05"), TextWidth(FontUI(), "99:99"));
  EXPECT_EQ(TextWidthReserve(FontUI(), "１２：０５ MB"), TextWidth(FontUI(), "９９：９９ MB"));
  EXPECT_EQ(TextWidthReserve(FontMono(), "x1"), TextWidth(FontMono(), "x9"));
}

}  // namespace
}  // namespace hxui
