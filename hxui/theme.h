#pragma once
// The visual vocabulary: the dark theme's twelve colours, colour blending,
// font presets over one font cache, cached brushes and pens, and the design
// tokens (spacing, radii, font sizes, control metrics) in design pixels.
// Cached GDI handles belong to the caches and live until the process ends:
// select them, never delete them.
#include <windows.h>

#include <string>
#include <string_view>

#include "frame/text.h"

namespace hxui {

// Colours are COLORREF 0x00BBGGRR (build them with the platform's RGB macro).
inline constexpr COLORREF BG = 0x0015110F;
inline constexpr COLORREF BG2 = 0x00241815;
inline constexpr COLORREF CARD = 0x002E1E1A;
inline constexpr COLORREF CARDHover = 0x003A2520;
inline constexpr COLORREF BORDER = 0x00452F2A;
inline constexpr COLORREF TEXT = 0x00F2EAE8;
inline constexpr COLORREF MUTED = 0x00A8908B;
inline constexpr COLORREF ACCENT = 0x00FF5C7C;
inline constexpr COLORREF ACCENTLight = 0x00FF7C9B;
inline constexpr COLORREF GREEN = 0x0099D334;
inline constexpr COLORREF RED = 0x007171F8;
inline constexpr COLORREF AMBER = 0x0024BFFB;

// "#RRGGBB" or "RRGGBB" (either letter case) as a colour; 0 for anything else.
constexpr COLORREF HexCR(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 6) return 0;
  unsigned v = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return 0;
    v = v << 4 | unsigned(d);
  }
  return COLORREF((v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16);
}

// a blended toward b by t per channel; t is not clamped, channels are.
COLORREF Mix(COLORREF a, COLORREF b, double t);

// Contrast ratio of two colours (1 to 21), from their relative luminance.
double Contrast(COLORREF a, COLORREF b);
inline constexpr double kReadableContrast = 4.5;  // body text on any face
// The designed text colour when it reads on the fill, else whichever of TEXT
// and BG reads better there: a face keeps its fill and its text stays legible.
COLORREF ReadableOn(COLORREF fill, COLORREF designed);
// The hovered accent face of outlined buttons and the hub's empty-state bar:
// mostly accent, mixed enough toward the surface that TEXT reads on it.
COLORREF AccentFace(COLORREF surface);

// Design tokens (design pixels; font sizes are negative character heights).
inline constexpr int GapXS = 8, GapS = 12, GapM = 16, GapL = 24, GapXL = 32;
inline constexpr int SpaceXS = 8, SpaceS = 12, SpaceM = 16, SpaceL = 24, SpaceXL = 32, Space2XL = 48, Space3XL = 64;
inline constexpr int RadiusCard = 10, RadiusButton = 8, RadiusInput = 6, RadiusPill = 11, RadiusIcon = 9;
inline constexpr int FontSizeBody = -19, FontSizeHelper = -17, FontSizeCardName = -21, FontSizeGreeting = -24,
                     FontSizeSection = -28, FontSizeIcon = -20, FontSizeIconLg = -30, FontSizeTimer = -56,
                     FontSizeDisplay = -64;
inline constexpr int BtnHeightD = 36, BtnMinWidth = 64, BtnPadHD = 16, BtnIconGapD = 8, BtnMinHitD = 30,
                     BtnChipHeight = 30, BtnChipPadD = 8, BtnChipMinW = 30;
inline constexpr int InputHeightD = 36, FieldErrorH = 16, CardPadD = 16;
inline constexpr int MinGapD = 8, MinRowH = 26, MinFontD = 14, TextClipMarginD = 2, TextVGapMinD = 4,
                     BtnBottomMinD = 12;

inline constexpr wchar_t kFaceUI[] = L"Microsoft YaHei UI";
inline constexpr wchar_t kFaceIcon[] = L"Segoe UI Emoji";
inline constexpr wchar_t kFaceMono[] = L"Consolas";

// The cached font of a design height (scaled here), weight and family;
// italic only where a text must read as a hint (a box's placeholder).
HFONT FontAt(int height, int weight, std::wstring_view family, bool italic = false);
HFONT FontUI();
HFONT FontSmall();
HFONT FontBold();
HFONT FontCardName();
HFONT FontGreeting();
HFONT FontTitle();
HFONT FontSection();
HFONT FontIcon();
HFONT FontMono();
HFONT FontMonoLarge();
HFONT FontTimer();
HFONT FontDisplay();

HBRUSH SolidBrush(COLORREF color);
// For a window procedure whose system edit, list and static controls sit on
// a card: their text in the theme's text colour on the card colour. True
// with *out (the card brush) for those WM_CTLCOLOR* messages.
bool CardControlColors(UINT msg, WPARAM wp, LRESULT* out);
HPEN Pen(COLORREF color, int width);  // width in screen pixels, taken as given
HBRUSH nullBrush();

int Gap(int n);  // wanted spacing rounded up to the grid 8/12/16/24/32, scaled
int ButtonHeight();
int ChipHeight();
int InputHeight();
int ButtonWidth(std::string_view label, std::string_view icon);  // natural width, screen pixels
int ChipWidth(std::string_view label);

// utf16Ptr(text): a NUL-terminated UTF-16 copy for one Win32 call, a null
// pointer when the text holds a NUL (frame's helper, shared by the suite).
using hx::Utf16Ptr;
using hx::utf16Ptr;

// UTF-16 of a text for drawing and measuring, cut at a NUL character: the
// system's text calls cannot carry one, and cutting keeps painters going.
std::wstring drawableText(std::string_view utf8);

}  // namespace hxui
