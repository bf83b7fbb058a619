/*
 * Pins down the colours, cached GDI objects, natural control sizes and text conversion that the
 * controls draw with. Colours are plain values, while fonts and sizes follow the UI scale, which
 * is process-wide state. The tests that change it therefore hold a ScaleState, whose destructor
 * puts the standard scale back before the next test runs. Fonts, brushes and pens are compared by
 * handle, since getting the same handle again is what shows that the cache was used.
 */
#include "hxui/theme.h"

#include <gtest/gtest.h>

#include "hxui/dpi.h"
#include "hxui/tests/test_support.h"

namespace hxui {
namespace {

TEST(Theme, MixBlendsPerChannelAndClamps) {
  struct Row {
    COLORREF a, b;
    double t;
    COLORREF want;
  };
  // Hex values here are COLORREFs, 0x00BBGGRR. ACCENT (124, 92, 255) towards BG (15, 17, 21) at
  // 0.35: red is 124 - 109 x 0.35 = 85.85, plus 0.5 and truncated 86 = 0x56; green comes to 66 =
  // 0x42 and blue to 173 = 0xAD. At t = 2 the channels overshoot and must stop at 0 or 255, not
  // wrap.
  const Row rows[] = {
      {BG, TEXT, 0.5, RGB(124, 126, 132)},  // 123.5 + 0.5 truncates to 124
      {BG, TEXT, 0, BG},
      {BG, TEXT, 1, TEXT},
      {BG, TEXT, 2, RGB(255, 255, 255)},
      {TEXT, BG, 2, RGB(0, 0, 0)},
      {ACCENT, BG, 0.35, 0x00AD4256},
      {ACCENT, BG, 0.78, 0x00482227},
      {RED, TEXT, 0.15, 0x008483F6},
      {RED, BG, 0.35, 0x00514FA6},
      {RED, BG, 0.78, 0x00292642},
      {RED, BORDER, 0.55, 0x00594D87},
      {BORDER, TEXT, 0.22, 0x006B5854},
      {ACCENT, BG, 0.1, 0x00E85571},
      {RED, BG, 0.12, 0x006665DC},
      {RED, BG, 0.2, 0x005F5EC9},
  };
  for (const Row& r : rows) EXPECT_EQ(Mix(r.a, r.b, r.t), r.want) << std::hex << r.a << " " << r.b << " " << r.t;
}

TEST(Theme, ContrastAndReadableText) {
  EXPECT_NEAR(Contrast(RGB(0, 0, 0), RGB(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(Contrast(ACCENT, ACCENT), 1.0, 1e-9);
  EXPECT_NEAR(Contrast(TEXT, BG), Contrast(BG, TEXT), 1e-12);
  struct Row {
    COLORREF fill, designed, want;
  };
  const Row rows[] = {
      {BG, TEXT, TEXT},                           // reads: kept
      {Mix(ACCENT, BG, 0.1), ACCENTLight, TEXT},  // about 1.6:1: the lighter of the two takes over
      {RED, RED, BG},                             // invisible on itself: dark text on a bright face
  };
  // A designed colour that reads on the fill is kept; otherwise TEXT or BG replaces it, depending
  // on the fill.
  for (const Row& r : rows) EXPECT_EQ(ReadableOn(r.fill, r.designed), r.want) << std::hex << r.fill;
  for (COLORREF s : {BG, BG2, CARD}) EXPECT_GE(Contrast(AccentFace(s), TEXT), kReadableContrast);
}

TEST(Theme, HexColours) {
  EXPECT_EQ(HexCR("#7C5CFF"), ACCENT);
  EXPECT_EQ(HexCR("7c5cff"), ACCENT);
  EXPECT_EQ(HexCR("#0F1115"), BG);
  // Too few digits or a digit outside hex gives 0, which is also the value of black.
  EXPECT_EQ(HexCR("#12345"), 0u);
  EXPECT_EQ(HexCR("#GG0000"), 0u);
}

TEST(Theme, FontCacheFollowsTheUIScale) {
  hxui::testing::ScaleState guard;
  HFONT a = FontUI();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FontUI(), a);
  LOGFONTW lf{};
  GetObjectW(a, sizeof lf, &lf);
  // A negative height asks GDI for the character height, not the cell height.
  EXPECT_EQ(lf.lfHeight, -19);
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_STREQ(lf.lfFaceName, L"Microsoft YaHei UI");
  EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);

  SetUIScale(UIScaleLoose);
  HFONT b = FontUI();
  EXPECT_NE(b, a);
  GetObjectW(b, sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -21);
  EXPECT_EQ(FontUI(), b);
  // The old handle stays valid and comes back with the old scale.
  EXPECT_EQ(GetObjectType(a), DWORD(OBJ_FONT));
  SetUIScale(UIScaleStandard);
  EXPECT_EQ(FontUI(), a);

  EXPECT_NE(FontBold(), FontUI());                                      // weight is part of the key
  EXPECT_NE(FontMono(), FontUI());                                      // family too
  EXPECT_NE(FontAt(-19, 400, std::wstring_view(L"A\0B", 3)), nullptr);  // NUL in the family: default face
}

TEST(Theme, BrushAndPenCaches) {
  EXPECT_EQ(SolidBrush(CARD), SolidBrush(CARD));
  EXPECT_NE(SolidBrush(CARD), SolidBrush(BG2));
  EXPECT_EQ(Pen(ACCENT, 1), Pen(ACCENT, 1));
  // Without a transform GDI draws both widths one pixel thick, yet they are separate keys.
  EXPECT_NE(Pen(ACCENT, 0), Pen(ACCENT, 1));
  EXPECT_NE(Pen(ACCENT, 1), Pen(RED, 1));
  EXPECT_EQ(nullBrush(), GetStockObject(NULL_BRUSH));
}

TEST(Theme, ButtonAndChipNaturalWidths) {
  hxui::testing::ScaleState guard;
  for (int mode : {UIScaleCompact, UIScaleStandard, UIScaleLoose}) {
    SetUIScale(mode);
    // One character is narrower than the minimum, so the button falls back to 64 scaled units.
    EXPECT_EQ(ButtonWidth("好", ""), Scale(64));
    EXPECT_EQ(ChipWidth(""), Scale(30));
    EXPECT_EQ(ButtonHeight(), Scale(36));
    EXPECT_EQ(ChipHeight(), Scale(30));
    EXPECT_EQ(InputHeight(), Scale(36));
  }
  // The loop ends at the loose scale; back at 1.0 the paddings below are plain pixels.
  SetUIScale(UIScaleStandard);
  std::string longLabel = "一个相当长的按钮标题文字";
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontUI());
  std::wstring w = L"一个相当长的按钮标题文字";
  SIZE label{}, icon{};
  GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &label);
  GetTextExtentPoint32W(dc, L"★", 1, &icon);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Past the minimum of 64 the width is the label plus padding; a shorter label would only test
  // the minimum.
  ASSERT_GT(label.cx, 64);
  EXPECT_EQ(ButtonWidth(longLabel, ""), label.cx + 32);
  EXPECT_EQ(ButtonWidth(longLabel, "★"), label.cx + 32 + icon.cx + 8);
  EXPECT_EQ(ChipWidth(longLabel), label.cx + 16);
}

TEST(Theme, Utf16PtrRefusesEmbeddedNul) {
  EXPECT_STREQ(utf16Ptr("禾岫").get(), L"禾岫");
  EXPECT_STREQ(utf16Ptr("").get(), L"");
  // The explicit length carries the NUL into the view; the bare literal would end at "a".
  EXPECT_EQ(utf16Ptr(std::string_view("a\0b", 3)).get(), nullptr);
  EXPECT_EQ(drawableText(std::string_view("ab\0cd", 5)), L"ab");
}

}  // namespace
}  // namespace hxui
